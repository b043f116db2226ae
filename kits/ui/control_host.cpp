#include "kits/ui/control_host.h"

#include "kits/ui/container.h"

namespace DuiLib {
namespace {

// Later children are drawn over earlier ones, so they are asked first.
Control* FindClickable(Control* control, POINT point) {
  if (!control->IsVisible() || !PtInRect(&control->GetPos(), point)) return nullptr;
  if (const auto* container = dynamic_cast<const Container*>(control)) {
    for (size_t i = container->GetCount(); i-- > 0;) {
      if (Control* found = FindClickable(container->GetItemAt(i), point)) return found;
    }
    return nullptr;
  }
  return control->IsClickable() ? control : nullptr;
}

}  // namespace

ControlHost::~ControlHost() { Detach(); }

void ControlHost::AssignHost(Control* control, ControlHost* host) {
  control->host_ = host;
  if (const auto* container = dynamic_cast<const Container*>(control)) {
    for (size_t i = 0; i < container->GetCount(); ++i) AssignHost(container->GetItemAt(i), host);
  }
}

void ControlHost::Attach(HWND hwnd, std::unique_ptr<Control> root, FontTable fonts, const UiScale& scale) {
  Detach();
  hwnd_ = hwnd;
  root_ = std::move(root);
  fonts_ = std::move(fonts);
  scale_ = scale;
  fonts_.SetScale(scale_);
  if (root_) AssignHost(root_.get(), this);
  layout_needed_ = true;
}

void ControlHost::ReleaseWindow() {
  for (const auto& [key, timer] : timers_) ::KillTimer(hwnd_, timer);
  timers_.clear();
  if (hot_) hot_->hot_ = false;
  if (pushed_) pushed_->pushed_ = false;
  hot_ = pushed_ = nullptr;
  tracking_leave_ = false;
  hwnd_ = nullptr;
}

void ControlHost::Detach() {
  ReleaseWindow();
  if (root_) AssignHost(root_.get(), nullptr);
  root_.reset();
  fonts_ = FontTable();
}

Control* ControlHost::FindControl(std::wstring_view name) const {
  return FindControlByName(root_.get(), name);
}

void ControlHost::SetClientSize(SIZE size) {
  if (size.cx == size_.cx && size.cy == size_.cy) return;
  size_ = size;
  NeedLayout();
}

void ControlHost::NeedLayout() {
  layout_needed_ = true;
  Invalidate();
}

void ControlHost::Invalidate() {
  if (on_invalidate_) on_invalidate_();
}

void ControlHost::EnsureLayout() {
  if (!layout_needed_ || !root_) return;
  layout_needed_ = false;
  root_->SetPos(RECT{0, 0, scale_.ToLayout(size_.cx), scale_.ToLayout(size_.cy)});
}

void ControlHost::Render(Canvas& canvas) {
  EnsureLayout();
  if (root_ && root_->IsVisible()) root_->Paint(canvas, RECT{0, 0, canvas.width(), canvas.height()});
}

Control* ControlHost::FindClickableAt(POINT point) {
  if (!root_) return nullptr;
  EnsureLayout();
  return FindClickable(root_.get(), point);
}

void ControlHost::SetHot(Control* control) {
  if (control == hot_) return;
  if (hot_) hot_->hot_ = false;
  hot_ = control;
  if (hot_) hot_->hot_ = true;
  Invalidate();
}

void ControlHost::OnMouseMove(POINT point) {
  if (!tracking_leave_ && hwnd_) {
    TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, hwnd_, 0};
    tracking_leave_ = TrackMouseEvent(&track) != FALSE;
  }
  Control* under = FindClickableAt(point);
  if (under && !under->IsEnabled()) under = nullptr;
  // While a control is pressed, only it can be hot.
  if (pushed_ && under != pushed_) under = nullptr;
  SetHot(under);
}

void ControlHost::OnMouseLeave() {
  tracking_leave_ = false;
  if (!pushed_) SetHot(nullptr);
}

void ControlHost::OnButtonDown(POINT point) {
  Control* under = FindClickableAt(point);
  if (!under || !under->IsEnabled()) return;
  pushed_ = under;
  pushed_->pushed_ = true;
  SetHot(under);
  SetCapture(hwnd_);
  Invalidate();
}

void ControlHost::OnButtonUp(POINT point) {
  Control* pressed = pushed_;
  if (!pressed) return;
  pressed->pushed_ = false;
  pushed_ = nullptr;
  if (GetCapture() == hwnd_) ReleaseCapture();
  Invalidate();
  Control* under = FindClickableAt(point);
  SetHot(under && under->IsEnabled() ? under : nullptr);
  if (under == pressed && pressed->IsEnabled() && pressed->IsShown()) pressed->Activate();
}

void ControlHost::OnCaptureLost() {
  if (!pushed_) return;
  pushed_->pushed_ = false;
  pushed_ = nullptr;
  SetHot(nullptr);
}

void ControlHost::ForgetMouseStates(Control* control) {
  if (control == pushed_) {
    pushed_->pushed_ = false;
    pushed_ = nullptr;
    if (GetCapture() == hwnd_) ReleaseCapture();
  }
  if (control == hot_) SetHot(nullptr);
}

bool ControlHost::SetTimer(Control* control, UINT id, UINT elapse_ms) {
  if (!hwnd_ || !control) return false;
  const auto key = std::make_pair(control, id);
  auto found = timers_.find(key);
  const UINT_PTR timer = found != timers_.end() ? found->second : next_timer_++;
  if (!::SetTimer(hwnd_, timer, elapse_ms, nullptr)) return false;
  timers_[key] = timer;
  return true;
}

void ControlHost::KillTimer(Control* control, UINT id) {
  const auto found = timers_.find(std::make_pair(control, id));
  if (found == timers_.end()) return;
  ::KillTimer(hwnd_, found->second);
  timers_.erase(found);
}

bool ControlHost::OnTimer(UINT_PTR timer) {
  for (const auto& [key, value] : timers_) {
    if (value != timer) continue;
    SendNotify(key.first, kNotifyTimer, key.second);
    return true;
  }
  return false;
}

void ControlHost::AddNotifier(INotifyUI* notifier) { notifiers_.push_back(notifier); }

void ControlHost::SendNotify(Control* sender, std::wstring_view type, WPARAM wparam, LPARAM lparam) {
  Notification msg{std::wstring(type), sender, wparam, lparam};
  const auto notifiers = notifiers_;
  for (INotifyUI* notifier : notifiers) notifier->Notify(msg);
}

}  // namespace DuiLib
