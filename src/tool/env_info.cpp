#include "src/tool/env_info.h"

#include "report/params/utf8_check.h"

void to_json(nlohmann::json& json, const EnvInfo& info) {
  json = nlohmann::json::object();
  json["client_type"] = info.client_type;
  json["oem_type"] = info.oem_type;
  json["cpu_core_number"] = info.cpu_core_number;
  json["physical_memory"] = info.physical_memory;
  json["is_auto_pre_download"] = info.is_auto_pre_download;
  json["is_open_market"] = info.is_open_market;
  json["vt_state"] = info.vt_state;
  json["hyperv_state"] = info.hyperv_state;
  json["tesk_version"] = Trovel::CheckUtf8(info.tesk_version);
  json["pellora_version"] = Trovel::CheckUtf8(info.pellora_version);
  json["architecture"] = Trovel::CheckUtf8(info.architecture);
  json["architecture_machine"] = Trovel::CheckUtf8(info.architecture_machine);
  json["cpu_vendor"] = Trovel::CheckUtf8(info.cpu_vendor);
  json["cpu_model"] = Trovel::CheckUtf8(info.cpu_model);
  json["graphics_model"] = Trovel::CheckUtf8(info.graphics_model);
  json["graphics_vendor"] = Trovel::CheckUtf8(info.graphics_vendor);
  json["guid"] = Trovel::CheckUtf8(info.guid);
  json["image_version"] = Trovel::CheckUtf8(info.image_version);
  json["locale"] = Trovel::CheckUtf8(info.locale);
  json["login_openid"] = Trovel::CheckUtf8(info.login_openid);
  json["login_type"] = Trovel::CheckUtf8(info.login_type);
  json["main_version"] = Trovel::CheckUtf8(info.main_version);
  json["media_channel"] = Trovel::CheckUtf8(info.media_channel);
  json["vesko"] = Trovel::CheckUtf8(info.vesko);
  json["region"] = Trovel::CheckUtf8(info.region);
  json["system_version"] = Trovel::CheckUtf8(info.system_version);
  json["max_disk_size"] = info.max_disk_size;
  json["kro_install_time"] = info.kro_install_time;
  json["kro_open_time"] = info.kro_open_time;
  json["is_support_hyperv"] = info.is_support_hyperv;
}
