/*
 * Checks the editor window without a screen: image loading and caching, drawing into the back
 * buffer, repaint areas, mouse capture and the hand-over of parameter values. A test writes small
 * PNG files to a temporary folder that stands in for the resource folder, attaches controls to a
 * graphics object and drives it with mouse calls, parameter values and timer ticks. Results are
 * read back as pixels, as recorded repaint rectangles, or as the ordered list of calls the plug-in
 * received. Values handed over by the plug-in reach a control only at the next OnTimer, so a tick
 * has to come between setting a value and checking it.
 */
#include "kit/graphics/IGraphics.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kit/graphics/IBitmapControl.h"
#include "kit/graphics/IKnobMultiControl.h"
#include "kit/graphics/ISwitchControl.h"
#include "kit/graphics/LICE_PNG.h"
#include "kit/plug/IPlugBase.h"
#include "tests/unit/EditorHostCalls.h"

namespace
{

using namespace trovek_test;

// A plug-in of four integer parameters 0..20 that records what the editor sends to the host.
class TestPlug : public IPlugBase
{
public:
  TestPlug()
    : IPlugBase(4, "2-2", 1, "Test", "Test", "Test", 1, 1, 1, 0, false, false, false, 0)
  {
    // The range 0..20 fixes the scaling the tests rely on: a plain value of 15 becomes 0.75 on a
    // control, and 4 becomes 0.2.
    for (int i = 0; i < NParams(); ++i)
      GetParam(i)->InitInt("p", 0, 0, 20);
  }

  void BeginInformHostOfParamChange(int idx) override { calls.push_back(Begin(idx)); }
  void InformHostOfParamChange(int idx, double v) override { calls.push_back(Perform(idx, v)); }
  void EndInformHostOfParamChange(int idx) override { calls.push_back(End(idx)); }
  bool PopupHostContextMenuForParam(int idx, int x, int y) override
  {
    calls.push_back(Menu(idx, x, y));
    return true;
  }

  // One list for all parameters and call kinds, so comparing it also checks the order of the
  // calls.
  std::vector<HostCall> calls;
};

// Records what the window would put on the screen.
class RecordingGraphics : public IGraphics
{
public:
  RecordingGraphics(IPlugBase* plug, int w, int h) : IGraphics(plug, w, h, 0) {}
  // Keeps the rectangle instead of showing it, so the length of the list tells how many repaints
  // were asked for.
  void Repaint(const IRECT& r) override { repaints.push_back(r); }
  std::vector<IRECT> repaints;
};

// A w x h image; pixels 0xAARRGGBB row by row.
struct Image
{
  int w;
  int h;
  std::vector<uint32_t> pixels;
};

Image Filled(int w, int h, uint32_t argb)
{
  return {w, h, std::vector<uint32_t>(static_cast<size_t>(w * h), argb)};
}

void WritePNG(const std::filesystem::path& path, const Image& image)
{
  png_image png;
  // libpng's simplified API expects the structure zeroed before the version and the image fields
  // are set.
  std::memset(&png, 0, sizeof(png));
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.w);
  png.height = static_cast<png_uint_32>(image.h);
  // BGRA is the byte order in memory; on a little-endian machine that is a uint32_t written as
  // 0xAARRGGBB.
  png.format = PNG_FORMAT_BGRA;
  // The zero stride means tightly packed rows. ASSERT_TRUE leaves only this helper when it fails;
  // the calling test is marked failed but runs on.
  ASSERT_TRUE(png_image_write_to_file(&png, path.c_str(), 0, image.pixels.data(), 0, nullptr))
    << png.message;
}

void WriteBytes(const std::filesystem::path& path, const std::string& bytes)
{
  // The temporary stream is closed at the end of the statement, so the bytes are in the file
  // before a test loads it.
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadBytes(const std::filesystem::path& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Shift 24 gives alpha, 16 red, 8 green and 0 blue; the cast drops the higher bits.
uint8_t Channel(uint32_t argb, int shift) { return static_cast<uint8_t>(argb >> shift); }

// The image cache lives for the whole process and is keyed by resource id, so every request of
// a new image takes an id never used before (also when the tests run repeatedly), away from the
// plug-in's 101..119.
int FreshID()
{
  static int next = 5000;
  return next++;
}

class IGraphicsTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    std::string pattern = (std::filesystem::temp_directory_path() / "trovek-gfx-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable buffer, and afterwards pattern
    // holds the name of the folder it made.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    mFolder = pattern;
    IGraphics::SetResourceFolderForTesting(mFolder.string());
  }
  void TearDown() override
  {
    // The folder setting is static and outlives the fixture, so it is changed before the folder it
    // names is deleted.
    IGraphics::SetResourceFolderForTesting("");
    std::filesystem::remove_all(mFolder);
  }

  // A graphics of w x h with its back buffer.
  std::unique_ptr<RecordingGraphics> MakeGraphics(int w, int h)
  {
    auto g = std::make_unique<RecordingGraphics>(&mPlug, w, h);
    // Gives Pixel() a buffer to read; pixels that no draw has touched are expected to be 0.
    g->PrepDraw();
    return g;
  }

  uint32_t Pixel(const IGraphics& g, int x, int y) const
  {
    return g.GetBackBuffer()[static_cast<size_t>(y * g.Width() + x)];
  }

  std::filesystem::path mFolder;
  // GoogleTest builds a new fixture for each test, so the call list starts empty. It outlives the
  // graphics objects, which are locals of the tests and hold its address.
  TestPlug mPlug;
};

// The partly transparent colours must come back unscaled: 0x40abcdef would have much darker
// channels if they were multiplied by alpha.
TEST_F(IGraphicsTest, PNGDecodesToStraightARGBPixels)
{
  Image image{3, 2, {0xff102030u, 0x80ffffffu, 0x00000000u, 0x40abcdefu, 0xff000000u, 0x7f7f7f7fu}};
  WritePNG(mFolder / "Round.png", image);
  const std::unique_ptr<LICE_MemBitmap> decoded = LICE_LoadPNG((mFolder / "Round.png").c_str());
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(decoded->width, 3);
  EXPECT_EQ(decoded->height, 2);
  EXPECT_EQ(decoded->pixels, image.pixels);
}

TEST_F(IGraphicsTest, ImagesAreFoundByLastPathComponentWithAPngExtension)
{
  WritePNG(mFolder / "Fix.png", Filled(4, 6, 0xff00ff00u));
  WriteBytes(mFolder / "Garbage.png", "this is not a PNG file at all");
  // Sixty bytes still hold the PNG signature and the header chunk, so this file gets further into
  // decoding than Garbage.png before it fails.
  WriteBytes(mFolder / "Cut.png", ReadBytes(mFolder / "Fix.png").substr(0, 60));

  struct Case
  {
    const char* file;
    bool loads;
  };
  // Only Fix.png exists on disk, so the Fix.PnG case shows that the case of the extension does not
  // matter, and the directories in front are ignored.
  const Case cases[] = {
    {"resources/img/Fix.png", true}, {"Fix.png", true},
    {"a/b/Fix.PnG", true},           {"resources/img/Fix.bmp", false},
    {"resources/img/Fix", false},    {"resources/img/Missing.png", false},
    {"resources/Garbage.png", false}, {"resources/Cut.png", false},
  };
  auto g = MakeGraphics(8, 8);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.file);
    // A new id for each case; with a repeated one the cached image would answer and the path would
    // not be tested.
    const IBitmap bitmap = g->LoadIBitmap(FreshID(), c.file, 3, false);
    EXPECT_EQ(bitmap.mData != nullptr, c.loads);
    EXPECT_EQ(bitmap.W, c.loads ? 4 : 0);
    EXPECT_EQ(bitmap.H, c.loads ? 6 : 0);
    // The frame count and orientation come from the request, so they are set even when the load
    // fails.
    EXPECT_EQ(bitmap.N, 3);
    EXPECT_FALSE(bitmap.mFramesAreHorizontal);
  }
}

TEST_F(IGraphicsTest, TheCacheIsSharedByIdAndAFailedLoadIsTriedAgain)
{
  const int id = FreshID();
  auto first = MakeGraphics(8, 8);
  EXPECT_EQ(first->LoadIBitmap(id, "img/Late.png", 2, false).mData, nullptr);

  WritePNG(mFolder / "Late.png", Filled(2, 4, 0xff123456u));
  const IBitmap loaded = first->LoadIBitmap(id, "img/Late.png", 2, false);
  ASSERT_NE(loaded.mData, nullptr);

  // Another instance, another file name, another frame count: the same image, this request's
  // frames.
  WritePNG(mFolder / "Other.png", Filled(6, 6, 0xff654321u));
  auto second = MakeGraphics(8, 8);
  // Other.png is 6 pixels wide, so the width of 2 below proves that the id decides and the file is
  // not read.
  const IBitmap again = second->LoadIBitmap(id, "img/Other.png", 4, true);
  EXPECT_EQ(again.mData, loaded.mData);
  EXPECT_EQ(again.W, 2);
  EXPECT_EQ(again.N, 4);
  EXPECT_TRUE(again.mFramesAreHorizontal);
}

TEST_F(IGraphicsTest, TheBackgroundIsCopiedOpaqueAndControlsBlendOverIt)
{
  WritePNG(mFolder / "Bg.png", Filled(4, 4, 0x40102030u));
  WritePNG(mFolder / "Dots.png", Image{4, 1, {0xffaabbccu, 0x80ffffffu, 0x00ff0000u, 0x40000000u}});
  auto g = MakeGraphics(4, 4);
  g->AttachBackground(FreshID(), "Bg.png");
  // Parameter index -1 leaves the control unbound. The 4 x 1 image at (0, 1) covers just the
  // second row, and row 0 keeps the plain background.
  g->AttachControl(new IBitmapControl(&mPlug, 0, 1, -1, g->LoadIBitmap(FreshID(), "Dots.png")));
  g->OnTimer();

  EXPECT_EQ(Pixel(*g, 0, 0), 0xff102030u) << "background alpha ignored";
  EXPECT_EQ(Pixel(*g, 0, 1), 0xffaabbccu) << "opaque pixel replaces";
  EXPECT_EQ(Pixel(*g, 2, 1), 0xff102030u) << "transparent pixel leaves the background";
  // Partly transparent pixels: src * a + dst * (1 - a), within rounding; the result is opaque.
  const struct
  {
    int x;
    double a;
    uint32_t src;
  } blends[] = {{1, 128 / 255.0, 0xffffffu}, {3, 64 / 255.0, 0x000000u}};
  for (const auto& b : blends)
  {
    const uint32_t out = Pixel(*g, b.x, 1);
    EXPECT_EQ(Channel(out, 24), 0xff);
    for (int shift : {0, 8, 16})
    {
      const double ideal = Channel(b.src, shift) * b.a + Channel(0x102030u, shift) * (1 - b.a);
      // Half a step for rounding plus a little slack. For x = 1 and blue: 255 * 128/255 + 48 *
      // 127/255 = 151.9, so 152 passes and 151 fails.
      EXPECT_NEAR(Channel(out, shift), ideal, 0.51) << "x " << b.x << " shift " << shift;
    }
  }
}

TEST_F(IGraphicsTest, DrawingStaysInsideTheAreaAndTheEditor)
{
  WritePNG(mFolder / "Bg.png", Filled(6, 6, 0xff0000ffu));
  WritePNG(mFolder / "Big.png", Filled(10, 10, 0xffff0000u));
  auto g = MakeGraphics(6, 6);
  g->AttachBackground(FreshID(), "Bg.png");
  g->AttachControl(new IBitmapControl(&mPlug, 3, 3, -1, g->LoadIBitmap(FreshID(), "Big.png")));
  // Right and bottom are exclusive: columns 2..3 and rows 2..4 are drawn. The control reaches past
  // the 6 x 6 editor, so it is cut both by the area and by the edge.
  g->Draw(IRECT(2, 2, 4, 5));
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x)
    {
      const bool inArea = x >= 2 && x < 4 && y >= 2 && y < 5;
      const bool onControl = x >= 3 && y >= 3;
      const uint32_t expected = !inArea ? 0u : (onControl ? 0xffff0000u : 0xff0000ffu);
      EXPECT_EQ(Pixel(*g, x, y), expected) << x << "," << y;
    }
}

TEST_F(IGraphicsTest, TheFrameShownIsTheOneOfTheRoundedStep)
{
  // Ten rows of distinct colour, three frames: each frame 10 / 3 = 3 rows high, starting at row
  // int(0.5 + (frame - 1) * 10 / 3).
  Image strip{1, 10, {}};
  for (uint32_t row = 0; row < 10; ++row)
    strip.pixels.push_back(0xff000000u | row);
  WritePNG(mFolder / "Strip.png", strip);
  auto g = MakeGraphics(4, 4);
  auto* knob = new IKnobMultiControl(&mPlug, 1, 0, 0, g->LoadIBitmap(FreshID(), "Strip.png", 3));
  g->AttachControl(knob);
  EXPECT_EQ(knob->GetRECT(), IRECT(1, 0, 2, 3));

  const struct
  {
    double value;
    int frame;
    uint32_t firstRow;
  } cases[] = {{0.0, 1, 0}, {0.24, 1, 0}, {0.25, 2, 3}, {0.5, 2, 3},
               {0.74, 2, 3}, {0.75, 3, 7}, {1.0, 3, 7}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.value);
    // With true the value is already normalized to 0..1; with false it is in the parameter's own
    // units.
    g->SetParameterFromPlug(0, c.value, true);
    // Forces a redraw even when the new value equals the old one, as with the first case, 0.0.
    g->SetAllControlsDirty();
    g->OnTimer();
    EXPECT_EQ(knob->Frame(), c.frame);
    for (int y = 0; y < 3; ++y)
      EXPECT_EQ(Pixel(*g, 1, y), 0xff000000u | (c.firstRow + static_cast<uint32_t>(y)));
  }
}

TEST_F(IGraphicsTest, ATickRepaintsTheUnionOfChangedControlsOnlyWhenSomethingChanged)
{
  WritePNG(mFolder / "Sw.png", Filled(2, 4, 0xffffffffu));
  const int id = FreshID();
  auto g = MakeGraphics(20, 20);
  g->AttachControl(new ISwitchControl(&mPlug, 1, 1, 0, g->LoadIBitmap(id, "Sw.png", 2)));
  g->AttachControl(new ISwitchControl(&mPlug, 10, 5, 1, g->LoadIBitmap(id, "Sw.png", 2)));
  g->AttachControl(new ISwitchControl(&mPlug, 15, 15, 2, g->LoadIBitmap(id, "Sw.png", 2)));
  g->OnTimer();
  ASSERT_EQ(g->repaints.size(), 1u);
  // The controls are 2 x 2 at (1, 1), (10, 5) and (15, 15); the union runs from the first corner
  // to 15 + 2 = 17.
  EXPECT_EQ(g->repaints[0], IRECT(1, 1, 17, 17)) << "everything is new at first";

  g->OnTimer();
  g->SetParameterFromPlug(2, 0.0, true); // the value it already has
  g->OnTimer();
  EXPECT_EQ(g->repaints.size(), 1u);

  // 20 in parameter units is the top of the range and so 1.0, the same as the normalized 1.0 on
  // the next line.
  g->SetParameterFromPlug(0, 20.0, false);
  g->SetParameterFromPlug(1, 1.0, true);
  EXPECT_EQ(g->GetControl(0)->GetValue(), 0.0) << "not before the tick";
  g->OnTimer();
  ASSERT_EQ(g->repaints.size(), 2u);
  // The third switch did not change, so the union ends at the second one: 10 + 2 = 12 and 5 + 2 =
  // 7.
  EXPECT_EQ(g->repaints[1], IRECT(1, 1, 12, 7));
  EXPECT_EQ(g->GetControl(0)->GetValue(), 1.0);
  EXPECT_EQ(g->GetControl(1)->GetValue(), 1.0);
  EXPECT_TRUE(mPlug.calls.empty()) << "values from the plug-in go nowhere";
}

// The squares overlap in 2..3 x 2..3, where B wins because it was attached later. Points such as
// (4, 1) lie inside the joint bounding box but in neither square, so they must hit nothing.
TEST_F(IGraphicsTest, APressGoesToTheLastControlUnderThePointer)
{
  // Switch A covers 0..3 x 0..3, switch B 2..5 x 2..5, both bound.
  WritePNG(mFolder / "Sq.png", Filled(4, 8, 0xffffffffu));
  const int id = FreshID();
  const struct
  {
    int x, y;
    int toggled; // parameter toggled, -1 for none
  } cases[] = {{0, 0, 0}, {3, 1, 0}, {1, 3, 0}, {2, 2, 1}, {3, 3, 1},
               {5, 5, 1}, {4, 1, -1}, {6, 6, -1}, {1, 4, -1}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
    // New switches for each case start at 0, which is why a press is expected to send 1.0 each
    // time.
    auto g = MakeGraphics(8, 8);
    g->AttachControl(new ISwitchControl(&mPlug, 0, 0, 0, g->LoadIBitmap(id, "Sq.png", 2)));
    g->AttachControl(new ISwitchControl(&mPlug, 2, 2, 1, g->LoadIBitmap(id, "Sq.png", 2)));
    // The plug-in is shared by all cases, so calls from the previous one have to be dropped.
    mPlug.calls.clear();
    g->OnMouseDown(c.x, c.y, IMouseMod{true});
    g->OnMouseUp(c.x, c.y, IMouseMod{true});
    if (c.toggled < 0)
      EXPECT_TRUE(mPlug.calls.empty());
    else
      EXPECT_EQ(mPlug.calls, (std::vector<HostCall>{Begin(c.toggled), Perform(c.toggled, 1.0),
                                                     End(c.toggled)}));
  }
}

// The press captures the first knob, and until the release drags and wheel turns go to it wherever
// the pointer is. The host sees one Begin and one End around the changes; the drags without
// vertical movement send nothing.
TEST_F(IGraphicsTest, DragsAndTheWheelFollowTheCaptureUntilTheRelease)
{
  WritePNG(mFolder / "Knob.png", Filled(10, 10 * 21, 0xffffffffu));
  const int id = FreshID();
  auto g = MakeGraphics(40, 40);
  g->AttachControl(new IKnobMultiControl(&mPlug, 0, 0, 0, g->LoadIBitmap(id, "Knob.png", 21)));
  g->AttachControl(new IKnobMultiControl(&mPlug, 20, 0, 1, g->LoadIBitmap(id, "Knob.png", 21)));
  IControl* a = g->GetControl(0);
  IControl* b = g->GetControl(1);
  const IMouseMod left{true};

  g->OnMouseDrag(5, 5, 0, -10, left);
  EXPECT_EQ(a->GetValue(), 0.0) << "no capture, no drag";

  g->OnMouseDown(5, 5, left);
  // Ten pixels upwards raise the value by 0.25.
  g->OnMouseDrag(25, 30, 0, -10, left); // over the other knob and beyond both
  g->OnMouseDrag(25, 30, 0, 0, left);   // no movement
  g->OnMouseDrag(26, 30, 1, 0, left);   // across the knob's direction
  // The pointer is over the second knob, but the captured first one takes the two notches, 0.01
  // each.
  g->OnMouseWheel(25, 5, IMouseMod{}, 2.0f);
  g->OnMouseUp(25, 5, left);
  // The capture ended with the release, so this drag must leave the value alone.
  g->OnMouseDrag(5, 5, 0, -10, left);
  const double afterWheel = 0.25 + 2 * 0.01;
  EXPECT_EQ(a->GetValue(), afterWheel);
  EXPECT_EQ(b->GetValue(), 0.0);
  EXPECT_EQ(mPlug.calls,
            (std::vector<HostCall>{Begin(0), Perform(0, 0.25), Perform(0, afterWheel), End(0)}));

  mPlug.calls.clear();
  g->OnMouseWheel(25, 5, IMouseMod{}, -1.0f);
  g->OnMouseUp(25, 5, left); // nothing captured: the control under the pointer
  // The value is already at the bottom and stays at 0.0, yet it is still sent. A wheel turn
  // without a press has no Begin.
  EXPECT_EQ(mPlug.calls, (std::vector<HostCall>{Perform(1, 0.0), End(1)}));
}

TEST_F(IGraphicsTest, AControlWithoutItsImageDrawsNothingButFollowsItsParameter)
{
  WritePNG(mFolder / "Bg.png", Filled(8, 8, 0xff00ff00u));
  auto g = MakeGraphics(8, 8);
  g->AttachBackground(FreshID(), "Bg.png");
  auto* lost = new IKnobMultiControl(&mPlug, 2, 2, 0, g->LoadIBitmap(FreshID(), "Gone.png", 21));
  g->AttachControl(lost);
  g->OnTimer();

  // A failed load has zero width and height, so the rectangle is empty and a press even at its own
  // corner misses it.
  EXPECT_EQ(lost->GetRECT(), IRECT(2, 2, 2, 2));
  for (int i = 0; i < 64; ++i)
    ASSERT_EQ(g->GetBackBuffer()[i], 0xff00ff00u) << i;
  g->OnMouseDown(2, 2, IMouseMod{true});
  g->OnMouseUp(2, 2, IMouseMod{true});
  EXPECT_TRUE(mPlug.calls.empty()) << "the press lands on the background";

  g->SetParameterFromPlug(0, 15.0, false);
  g->OnTimer();
  EXPECT_EQ(lost->GetValue(), 0.75);
  // The frame count of 21 survives the failed load: 15 / 20 = 0.75, and 1 + 0.75 * 20 = 16.
  EXPECT_EQ(lost->Frame(), 16);
}

// One thread hands over values while this one ticks. Which intermediate values a tick sees is left
// open; only the last value handed over must be the one that stays.
TEST_F(IGraphicsTest, ValuesHandedOverOnAnotherThreadArriveAtTheNextTickNewestFirst)
{
  WritePNG(mFolder / "Sw.png", Filled(2, 4, 0xffffffffu));
  auto g = MakeGraphics(8, 8);
  auto* knob = new IKnobMultiControl(&mPlug, 0, 0, 3, g->LoadIBitmap(FreshID(), "Sw.png", 2));
  g->AttachControl(knob);
  g->OnTimer();

  std::thread audio([&g] {
    for (int round = 0; round < 2000; ++round)
      for (int step = 0; step <= 20; ++step)
        g->SetParameterFromPlug(3, step, false);
    // Differs from the 20 that ends each round, so a stale value left behind would show.
    g->SetParameterFromPlug(3, 4.0, false);
  });
  // The editor keeps ticking while the values arrive.
  for (int i = 0; i < 1000; ++i)
    g->OnTimer();
  // Joining before the last tick guarantees that the final 4.0 has been handed over when that tick
  // runs, giving 4 / 20 = 0.2.
  audio.join();

  g->OnTimer();
  EXPECT_EQ(knob->GetValue(), 0.2);
}

} // namespace
