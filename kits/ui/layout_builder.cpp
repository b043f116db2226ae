/*
 * Turns skin XML into a BuiltLayout in one pass. BuildLayout parses the document and reads the
 * root Window's size, caption and corner through ReadWindow. It adds each Font child to the font
 * table and takes the one remaining child element as the control tree. TreeBuilder builds that
 * tree depth first: it creates a control for each element, applies the element's attributes, and
 * adds each built child to its container. Any failure stops the build and leaves a reason in the
 * caller's error string.
 */
#include "kits/ui/layout_builder.h"

#include <tinyxml2.h>

#include <fmt/format.h>

#include "foundation/text_encoding.h"
#include "kits/ui/attribute_values.h"
#include "kits/ui/button.h"
#include "kits/ui/container.h"
#include "kits/ui/label.h"
#include "kits/ui/progress.h"

namespace DuiLib {
namespace {

// The tree's root is depth 0, so nesting from depth 0 to 32 is accepted. A tree may hold up to
// 2048 controls in all.
constexpr int kMaxDepth = 32;
constexpr int kMaxControls = 2048;

// Element names must match exactly, case included; any other name gives null, which Build reports
// as an unknown element.
std::unique_ptr<Control> CreateControl(std::string_view element) {
  if (element == "VerticalLayout") return std::make_unique<VerticalLayout>();
  if (element == "HorizontalLayout") return std::make_unique<HorizontalLayout>();
  if (element == "Label") return std::make_unique<Label>();
  if (element == "Button") return std::make_unique<Button>();
  if (element == "Option") return std::make_unique<Option>();
  if (element == "Edit") return std::make_unique<Edit>();
  if (element == "Progress") return std::make_unique<Progress>();
  return nullptr;
}

class TreeBuilder {
 public:
  explicit TreeBuilder(std::string& error) : error_(error) {}

  std::unique_ptr<Control> Build(const tinyxml2::XMLElement& element, int depth) {
    // count_ lives in the one TreeBuilder for the whole recursion, so the 2049th element anywhere
    // in the tree fails, whatever its level.
    if (depth > kMaxDepth || ++count_ > kMaxControls) {
      error_ = "the control tree is too deep or too large";
      return nullptr;
    }
    auto control = CreateControl(element.Name());
    if (!control) {
      error_ = fmt::format("unknown element {} on line {}", element.Name(), element.GetLineNum());
      return nullptr;
    }
    // The results of SetAttribute are ignored, so an attribute a control does not know, or cannot
    // read, is skipped rather than failing the build.
    for (const auto* a = element.FirstAttribute(); a; a = a->Next()) control->SetAttribute(a->Name(), a->Value());
    auto* container = dynamic_cast<Container*>(control.get());
    for (const auto* child = element.FirstChildElement(); child; child = child->NextSiblingElement()) {
      // This is checked only when a child exists, so a non-container element with no child
      // elements is accepted.
      if (!container) {
        error_ = fmt::format("{} on line {} cannot hold controls", element.Name(), element.GetLineNum());
        return nullptr;
      }
      auto built = Build(*child, depth + 1);
      // The failed child has already written error_. Returning null unwinds every level, and the
      // partly built control is freed with its unique_ptr.
      if (!built) return nullptr;
      container->Add(std::move(built));
    }
    return control;
  }

 private:
  std::string& error_;
  int count_ = 0;
};

bool ReadWindow(const tinyxml2::XMLElement& window, WindowSkin& skin) {
  for (const auto* a = window.FirstAttribute(); a; a = a->Next()) {
    const std::string_view name = a->Name();
    if (name == "size") {
      const auto size = ParseSize(a->Value());
      // Only the size must be positive in both dimensions; the caption and the corner just have to
      // parse. Attributes other than these three are skipped.
      if (!size || size->cx <= 0 || size->cy <= 0) return false;
      skin.size = *size;
    } else if (name == "caption") {
      const auto caption = ParseRect(a->Value());
      if (!caption) return false;
      skin.caption = *caption;
    } else if (name == "roundcorner") {
      const auto round = ParseSize(a->Value());
      if (!round) return false;
      skin.round_corner = *round;
    }
  }
  return true;
}

bool ReadFont(const tinyxml2::XMLElement& element, FontTable& fonts) {
  // A missing id or size attribute is parsed as an empty string instead of being passed on as
  // null. "bold" defaults to false when absent.
  const auto id = ParseInt(element.Attribute("id") ? element.Attribute("id") : "");
  const auto size = ParseInt(element.Attribute("size") ? element.Attribute("size") : "");
  if (!id || !size || *size <= 0 || !element.Attribute("name")) return false;
  FontDefinition definition{Utf8ToWide(element.Attribute("name")), *size, element.BoolAttribute("bold", false)};
  return fonts.Add(*id, definition);
}

}  // namespace

std::optional<BuiltLayout> BuildLayout(std::string_view xml, std::string& error) {
  tinyxml2::XMLDocument document;
  if (document.Parse(xml.data(), xml.size()) != tinyxml2::XML_SUCCESS) {
    error = fmt::format("the layout is not XML: {}", document.ErrorStr());
    return std::nullopt;
  }
  const tinyxml2::XMLElement* window = document.RootElement();
  if (!window || std::string_view(window->Name()) != "Window") {
    error = "the layout has no Window element";
    return std::nullopt;
  }
  BuiltLayout layout;
  if (!ReadWindow(*window, layout.window)) {
    error = "the Window element has an unreadable size, caption or corner";
    return std::nullopt;
  }
  const tinyxml2::XMLElement* tree = nullptr;
  // Font elements may appear anywhere among the Window's children. The first non-Font child is the
  // tree, and any later non-Font child fails the build.
  for (const auto* child = window->FirstChildElement(); child; child = child->NextSiblingElement()) {
    if (std::string_view(child->Name()) == "Font") {
      if (!ReadFont(*child, layout.fonts)) {
        error = fmt::format("unreadable Font on line {}", child->GetLineNum());
        return std::nullopt;
      }
    } else if (tree) {
      error = fmt::format("a second control tree on line {}", child->GetLineNum());
      return std::nullopt;
    } else {
      tree = child;
    }
  }
  if (!tree) {
    error = "the layout has no controls";
    return std::nullopt;
  }
  // TreeBuilder writes into the same error string, so a failed build leaves its own message there.
  layout.root = TreeBuilder(error).Build(*tree, 0);
  if (!layout.root) return std::nullopt;
  return layout;
}

}  // namespace DuiLib
