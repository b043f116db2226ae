/*
 * Reads the progress bar's range, value, fore image and corner rounding from layout attributes and
 * keeps a newly set value within the range. Painting draws the background, then the filled share
 * of the fore image, then the label's text.
 */
#include "kits/ui/progress.h"

#include <algorithm>

#include "foundation/text_encoding.h"
#include "kits/ui/attribute_values.h"

namespace DuiLib {

bool Progress::SetAttribute(std::string_view name, std::string_view value) {
  if (name == "min" || name == "max" || name == "value") {
    const auto number = ParseInt(value);
    if (!number) return false;
    (name == "min" ? min_ : name == "max" ? max_ : value_) = *number;
  } else if (name == "foreimage") {
    fore_image_ = Utf8ToWide(value);
  } else if (name == "borderround") {
    const auto round = ParseSize(value);
    if (!round) return false;
    border_round_ = *round;
  } else {
    return Label::SetAttribute(name, value);
  }
  return true;
}

void Progress::SetValue(int value) {
  // The bounds are ordered first, so an inverted range still clamps. An unchanged value skips the
  // repaint.
  value = std::clamp(value, std::min(min_, max_), std::max(min_, max_));
  if (value == value_) return;
  value_ = value;
  Invalidate();
}

void Progress::Paint(Canvas& canvas, const RECT& clip) {
  const RECT& pos = GetPos();
  PaintImage(canvas, GetBkImage(), pos, clip, border_round_);
  if (max_ > min_ && value_ > min_) {
    const int64_t width = pos.right - pos.left;
    // 64-bit, so width times range cannot overflow. For example, width 200, min 0, max 100 and
    // value 30 fill 60 pixels; a value above max fills the whole width.
    const int64_t filled = width * (std::min(value_, max_) - min_) / (max_ - min_);
    RECT fore_clip = clip;
    fore_clip.right = std::min<LONG>(clip.right, pos.left + static_cast<LONG>(filled));
    PaintImage(canvas, fore_image_, pos, fore_clip, border_round_);
  }
  PaintText(canvas, clip);
}

}  // namespace DuiLib
