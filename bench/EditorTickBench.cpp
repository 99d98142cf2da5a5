// The editor's 25-per-second refresh tick with its window open on the X server named by DISPLAY
// (the cases skip without one), as the view's timer runs it: the connection's events, then the
// values and the redraw. Every Xlib call of the editor ends by putting the host's X error
// handler back, and a call that made requests first waits for the server's answer (one round
// trip), so that their errors come in while the editor's handler is current. An idle tick makes
// no request; a tick that redraws a knob makes one put and waits once. The bare round trip on a
// connection of its own runs beside them for comparison.

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

#include <cstdint>
#include <cstdlib>

#include "TROVEK/TROVEK.h"
#include "TROVEK/TROVEKParams.h"
#include "kit/graphics/IGraphics.h"
#include "kit/linux/IGraphicsLinux.h"

namespace
{
// A parent window on its own connection and the plug-in's editor open inside it.
class OpenEditor
{
public:
  OpenEditor()
  {
    const char* name = std::getenv("DISPLAY");
    mDisplay = name && *name ? XOpenDisplay(nullptr) : nullptr;
    if (!mDisplay)
      return;
    IGraphics::SetResourceFolderForTesting(TROVEK_IMAGE_DIR);
    mPlug = new TROVEK(IPlugInstanceInfo{});
    mPlug->initialize(nullptr);
    mGraphics = dynamic_cast<IGraphicsLinux*>(mPlug->GetGUI());
    mParent = XCreateSimpleWindow(mDisplay, DefaultRootWindow(mDisplay), 0, 0,
                                  static_cast<unsigned>(mGraphics->Width()),
                                  static_cast<unsigned>(mGraphics->Height()), 0, 0, 0);
    XMapWindow(mDisplay, mParent);
    XSync(mDisplay, False);
    if (!mGraphics->OpenWindow(reinterpret_cast<void*>(mParent)))
      mGraphics = nullptr;
  }
  ~OpenEditor()
  {
    if (mPlug)
    {
      mPlug->terminate();
      mPlug->release();
    }
    if (mDisplay)
    {
      XDestroyWindow(mDisplay, mParent);
      XCloseDisplay(mDisplay);
    }
  }
  OpenEditor(const OpenEditor&) = delete;
  OpenEditor& operator=(const OpenEditor&) = delete;

  // Null when the editor could not be opened.
  IGraphicsLinux* Graphics() const { return mGraphics; }
  Display* HostDisplay() const { return mDisplay; }

  // One tick of the view's refresh timer.
  void Tick()
  {
    mGraphics->ProcessEvents();
    mGraphics->OnTimer();
  }

private:
  Display* mDisplay = nullptr;
  Window mParent = 0;
  TROVEK* mPlug = nullptr;
  IGraphicsLinux* mGraphics = nullptr;
};

// The open editor of every case; null, with the case skipped, without a display.
OpenEditor* EditorFor(benchmark::State& state)
{
  static OpenEditor editor;
  if (editor.Graphics())
    return &editor;
  state.SkipWithError("no X display");
  return nullptr;
}

void BM_EditorTick_Idle(benchmark::State& state)
{
  OpenEditor* editor = EditorFor(state);
  if (!editor)
    return;
  editor->Tick();
  for (auto _ : state)
    editor->Tick();
}
BENCHMARK(BM_EditorTick_Idle)->Unit(benchmark::kMicrosecond);

void BM_EditorTick_RedrawOneKnob(benchmark::State& state)
{
  OpenEditor* editor = EditorFor(state);
  if (!editor)
    return;
  bool up = false;
  for (auto _ : state)
  {
    up = !up;
    editor->Graphics()->SetParameterFromPlug(kLowGainLeft, up ? 0.75 : 0.25, true);
    editor->Tick();
  }
}
BENCHMARK(BM_EditorTick_RedrawOneKnob)->Unit(benchmark::kMicrosecond);

void BM_XRoundTrip(benchmark::State& state)
{
  OpenEditor* editor = EditorFor(state);
  if (!editor)
    return;
  for (auto _ : state)
    XSync(editor->HostDisplay(), False);
}
BENCHMARK(BM_XRoundTrip)->Unit(benchmark::kMicrosecond);
} // namespace
