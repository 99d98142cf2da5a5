#pragma once

// Buttons and modifier keys of a mouse event: left and right button, Shift, Control, Alt, and
// Cmd (the Command key on macOS, the Super key on Linux).
struct IMouseMod
{
  bool L = false;
  bool R = false;
  bool S = false;
  bool C = false;
  bool A = false;
  bool Cmd = false;
};
