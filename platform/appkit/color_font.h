// Stand-in for NSColor and NSFont: the named system colours and the system
// font at a size and weight, as values.
#pragma once

#include <string>

namespace platform {

class Color {
 public:
  static Color labelColor() { return Color("labelColor"); }
  static Color secondaryLabelColor() { return Color("secondaryLabelColor"); }
  static Color systemRedColor() { return Color("systemRedColor"); }
  // The system colour's selector name, e.g. "systemRedColor".
  const std::string& name() const { return name_; }
  bool operator==(const Color&) const = default;

 private:
  explicit Color(std::string name) : name_(std::move(name)) {}
  std::string name_;
};

// NSFontWeight, the steps the program can name.
enum class FontWeight { Regular, Medium, Semibold, Bold };
const char* fontWeightName(FontWeight weight);

class Font {
 public:
  // NSFont systemFontSize: the size of a control's default text.
  static constexpr double kSystemFontSize = 13;

  static Font systemFontOfSize(double size, FontWeight weight = FontWeight::Regular) { return Font(size, weight); }
  double pointSize() const { return size_; }
  FontWeight weight() const { return weight_; }
  bool operator==(const Font&) const = default;

 private:
  Font(double size, FontWeight weight) : size_(size), weight_(weight) {}
  double size_;
  FontWeight weight_;
};

}  // namespace platform
