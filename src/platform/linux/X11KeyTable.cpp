#include "platform/linux/X11KeyTable.h"

#include <X11/keysym.h>

#include <array>
#include <utility>

namespace velmo::platform::linux_impl {

namespace {

// The program's virtual key codes (those of the key-name table) and the X keysym of the same key.
// Help sits where a PC keyboard has Insert; keypad Clear where it has Num Lock, which is never
// grabbed, so Clear maps to the Clear keysym and is refused where no key produces it.
// clang-format off
constexpr std::array<std::pair<std::uint32_t, unsigned long>, 94> kKeys = {{
    {0, XK_a},           {1, XK_s},           {2, XK_d},          {3, XK_f},          {4, XK_h},
    {5, XK_g},           {6, XK_z},           {7, XK_x},          {8, XK_c},          {9, XK_v},
    {11, XK_b},          {12, XK_q},          {13, XK_w},         {14, XK_e},         {15, XK_r},
    {16, XK_y},          {17, XK_t},          {18, XK_1},         {19, XK_2},         {20, XK_3},
    {21, XK_4},          {22, XK_6},          {23, XK_5},         {24, XK_equal},     {25, XK_9},
    {26, XK_7},          {27, XK_minus},      {28, XK_8},         {29, XK_0},         {30, XK_bracketright},
    {31, XK_o},          {32, XK_u},          {33, XK_bracketleft}, {34, XK_i},       {35, XK_p},
    {37, XK_l},          {38, XK_j},          {39, XK_apostrophe}, {40, XK_k},        {41, XK_semicolon},
    {42, XK_backslash},  {43, XK_comma},      {44, XK_slash},     {45, XK_n},         {46, XK_m},
    {47, XK_period},     {49, XK_space},      {50, XK_grave},     {51, XK_BackSpace}, {53, XK_Escape},
    {65, XK_KP_Decimal}, {67, XK_KP_Multiply}, {69, XK_KP_Add},   {71, XK_Clear},     {75, XK_KP_Divide},
    {76, XK_KP_Enter},   {78, XK_KP_Subtract}, {81, XK_KP_Equal}, {82, XK_KP_0},      {83, XK_KP_1},
    {84, XK_KP_2},       {85, XK_KP_3},       {86, XK_KP_4},      {87, XK_KP_5},      {88, XK_KP_6},
    {89, XK_KP_7},       {91, XK_KP_8},       {92, XK_KP_9},
    {96, XK_F5},         {97, XK_F6},         {98, XK_F7},        {99, XK_F3},        {100, XK_F8},
    {101, XK_F9},        {103, XK_F11},       {105, XK_F13},      {106, XK_F16},      {107, XK_F14},
    {109, XK_F10},       {111, XK_F12},       {113, XK_F15},      {118, XK_F4},       {120, XK_F2},
    {122, XK_F1},
    {114, XK_Insert},    {115, XK_Home},      {116, XK_Prior},    {117, XK_Delete},   {119, XK_End},
    {121, XK_Next},      {123, XK_Left},      {124, XK_Right},    {125, XK_Down},     {126, XK_Up},
}};
// clang-format on

// The modifier keys, left and right; they never form a combination of their own.
// clang-format off
constexpr std::array<std::pair<std::uint32_t, unsigned long>, 9> kModifiers = {{
    {55, XK_Super_L},    {54, XK_Super_R},    {56, XK_Shift_L},   {60, XK_Shift_R},   {58, XK_Alt_L},
    {61, XK_Alt_R},      {59, XK_Control_L},  {62, XK_Control_R}, {57, XK_Caps_Lock},
}};
// clang-format on

}  // namespace

unsigned long X11KeyTable::keysymFor(std::uint32_t keyCode) {
    for (const auto& [code, keysym] : kKeys)
        if (code == keyCode) return keysym;
    return 0;
}

std::optional<std::uint32_t> X11KeyTable::keyCodeFor(unsigned long keysym) {
    for (const auto& [code, sym] : kModifiers)
        if (sym == keysym) return code;
    for (const auto& [code, sym] : kKeys)
        if (sym == keysym) return code;
    return std::nullopt;
}

bool X11KeyTable::isModifier(std::uint32_t keyCode) {
    for (const auto& [code, sym] : kModifiers)
        if (code == keyCode) return true;
    return false;
}

}  // namespace velmo::platform::linux_impl
