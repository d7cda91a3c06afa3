// Stand-in for NSBox, as the separator line the program draws with it.
#pragma once

#include <string>

#include "platform/appkit/view.h"

namespace platform {

enum class BoxType { Primary = 0, Separator = 2, Custom = 4 };
inline constexpr BoxType NSBoxSeparator = BoxType::Separator;

class Box : public View {
 public:
  std::string className() const override { return "NSBox"; }
  BoxType boxType() const { return type_; }
  void setBoxType(BoxType type) { type_ = type; }

 private:
  BoxType type_ = BoxType::Primary;
};

}  // namespace platform
