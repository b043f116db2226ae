// Gives the installer's windows the recall service's support-group settings
// and the feedback actions (group link, support forum, diagnosis and
// clipboard note), and the app-detail service for an app task's window.
#pragma once

void UseFeedbackServices();
