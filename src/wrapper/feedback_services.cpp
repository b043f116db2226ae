#include "src/wrapper/feedback_services.h"

#include "src/tool/feedback/feedback_actions.h"
#include "src/tool/feedback/server_data_requests.h"
#include "src/wrapper/window_services.h"

void UseFeedbackServices() {
  WindowServices services;
  services.fetch_group_cfg = [] { return FetchXVGroupCfg(""); };
  services.open_group_feedback = OpenXVGroupFeedback;
  services.open_forum_feedback = OpenForumFeedback;
  SetWindowServices(services);
}
