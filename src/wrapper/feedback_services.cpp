#include "src/wrapper/feedback_services.h"

#include "src/tool/feedback/feedback_actions.h"
#include "src/tool/feedback/server_data_requests.h"
#include "src/wrapper/window/app_detail_fetch.h"
#include "src/wrapper/window_services.h"

void UseFeedbackServices() {
  WindowServices services;
  services.fetch_group_cfg = [] { return FetchXVGroupCfg(""); };
  services.open_group_feedback = OpenXVGroupFeedback;
  services.open_forum_feedback = OpenForumFeedback;
  SetWindowServices(services);
  SetWindowAppDetailSource([](const std::string& app_id) -> std::optional<WindowAppDetail> {
    const auto detail = GetAppDetail(app_id);
    if (!detail) return std::nullopt;
    return WindowAppDetail{detail->app_name, detail->game_type, detail->downloader_icon};
  });
}
