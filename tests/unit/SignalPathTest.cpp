// The audio block of TROVEK::ProcessDoubleReplacing: the block set-up (link, step conversion,
// smoothing coefficients, frame-count test) and the per-frame signal path.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "tests/unit/PlugFixture.h"
#include "tests/unit/TestBuild.h"
#include "TROVEK/StepTables.h"
#include "kit/graphics/IControl.h"
#include "kit/graphics/IGraphics.h"
#include "kit/plug/FloatingPointControl.h"

using namespace trovek_test;

namespace
{

// The expected samples are recomputed from these constants and mostly compared bit for bit, so
// their values must equal the plug-in's to the last digit. kOffset is added to a lane before the
// filters and taken off again after decoding; kSqrt2 divides the sum and difference on both the
// encoding and the decoding side.
constexpr double kMinusTwoPi = -6.283185307179586;
constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kOffset = 1e-10;
constexpr double kPi = 3.141592653589793;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The smoothers' coefficients at a rate: first the reciprocal, then its product with -2 pi.
// Computed at run time, as the plug-in does, so that no compile-time folding of exp can differ.
double SmootherB(double rate)
{
  volatile double r = rate;
  return std::exp((1.0 / r) * kMinusTwoPi);
}

// The volatile copy keeps the argument unknown to the compiler, so std::pow runs at run time here
// as std::exp does in SmootherB. Pow10(-6.0 / 20.0) gives 0.50118723, the factor for -6 dB.
double Pow10(double x)
{
  volatile double v = x;
  return std::pow(10.0, v);
}
// Taken as one minus the other coefficient, so that the two add up to one and a constant input
// settles at its own value. At 44100 Hz this is 1 - 0.99985753, about 1.42466e-4, which is also
// the share of its target that a smoother starting at zero reaches in one frame.
double SmootherA(double rate)
{
  return 1.0 - SmootherB(rate);
}

// Decibels of an output step. The step indexes the table directly without a range check, so
// callers must stay within 0 to 20; step 10 is 0 dB and step 0 is -6 dB.
double Gain(int step)
{
  return StepTables::gainTable[step];
}

// The offset is the number of frames already played, so a caller that passes block * 512 gets
// sines that run on across block borders without a phase jump. The right sine has a smaller
// amplitude and starts one radian ahead, so the channels differ even when both frequencies are
// equal.
void FillSines(Stereo& s, double rate, double hzL, double hzR, int offset = 0)
{
  for (int i = 0; i < s.Frames(); ++i)
  {
    s.inL[static_cast<size_t>(i)] = 0.5 * std::sin(2.0 * kPi * hzL * (i + offset) / rate);
    s.inR[static_cast<size_t>(i)] = 0.4 * std::sin(2.0 * kPi * hzR * (i + offset) / rate + 1.0);
  }
}

// Index order is low, mid, high with left before right in each pair: 0 and 1 are the low shelves,
// 2 to 5 the bands at twice the rate. The tables and the i < 2 test that go with this function
// rely on that order.
const Biquad& Filter(const TROVEK& p, int idx)
{
  const Biquad* filters[6] = {&p.lowLeft, &p.lowRight, &p.midLeft,
                              &p.midRight, &p.highLeft, &p.highRight};
  return *filters[idx];
}

// Forgets the past samples of one lane's three filters and leaves their settings and coefficients
// alone. Lane 0 picks the left filters and another value the right ones. It is used to put a
// filter that saw a finite sample into the state of one whose sample was zeroed.
void ClearLaneHistories(TROVEK& p, int lane)
{
  Biquad* filters[3] = {lane == 0 ? &p.lowLeft : &p.lowRight, lane == 0 ? &p.midLeft : &p.midRight,
                        lane == 0 ? &p.highLeft : &p.highRight};
  for (Biquad* f : filters)
    f->x1[1] = f->x2[1] = f->y1[1] = f->y2[1] = 0.0f;
}

// =============================== Block set-up ===============================

TEST(SignalPathBlockSetUp, SmoothingCoefficientsFollowTheRateAtEveryBlock)
{
  auto plug = MakePlug();
  ASSERT_EQ(plug->initialize(nullptr), Steinberg::kResultOk);
  Stereo none(1);
  // A block of no frames still runs the block set-up, so the coefficients can be read before a
  // smoother has taken a step.
  none.Process(*plug, 0, 0);
  for (const Smooth& s : plug->smoothers)
  {
    EXPECT_EQ(Bits(s.b), Bits(SmootherB(44100.0))) << "44100 Hz before any set-up";
    EXPECT_EQ(Bits(s.a), Bits(SmootherA(44100.0)));
  }
  // A literal figure, exp(-2 pi / 44100), that does not come from SmootherB, so a mistake shared
  // by the helper and the plug-in would still show.
  EXPECT_NEAR(plug->smoothers[0].b, 0.99985753, 1e-8);

  // With glibc's exp, dividing -2 pi by the rate gives another coefficient at 27349, 52268 and
  // 60756 Hz, so these catch the other order of the operations.
  double previous = 44100.0;
  // Each rate has to differ from the one before it, or the check that the old coefficient survives
  // until the next block would prove nothing.
  for (double rate : {48000.0, 27349.0, 60756.0, 52268.0, 96000.0, 8000.0})
  {
    // The namespace is spelled out because gtest's Test class declares a private member named
    // Setup, there to catch a misspelt SetUp. Inside a test body the plain name would find that
    // member and not compile.
    ASSERT_EQ(trovek_test::Setup(*plug, rate, 64), Steinberg::kResultOk);
    EXPECT_EQ(Bits(plug->smoothers[0].b), Bits(SmootherB(previous))) << "until the next block";
    previous = rate;
    none.Process(*plug, 0, 0);
    for (int k = 0; k < kNumSmoothed; ++k)
    {
      EXPECT_EQ(Bits(plug->smoothers[k].b), Bits(SmootherB(rate))) << rate << " Hz, smoother " << k;
      EXPECT_EQ(Bits(plug->smoothers[k].a), Bits(SmootherA(rate))) << rate << " Hz, smoother " << k;
      // No frame has run in this test, so the states must still hold the zero they started with; a
      // set-up that reset or advanced them would make an output jump at a rate change or a block
      // border.
      EXPECT_EQ(Bits(plug->smoothers[k].z), Bits(0.0)) << "the states are not touched";
    }
  }
  EXPECT_NEAR(SmootherB(48000.0), 0.99986911, 1e-8);
}

TEST(SignalPathBlockSetUp, ZeroOrNegativeFrameCountsRunTheSetUpAndTouchNoSample)
{
  for (int frames : {0, -1, -512})
  {
    SCOPED_TRACE(frames);
    auto plug = MakePlug();
    ASSERT_EQ(plug->initialize(nullptr), Steinberg::kResultOk);
    ASSERT_EQ(trovek_test::Setup(*plug, 48000.0, 64), Steinberg::kResultOk);
    // One setting for each kind of work the set-up does: a gain whose step 16 converts to 3 dB, a
    // frequency whose step 3 converts to 10000 Hz, and a bypass switch that is only copied by the
    // link. Only left-hand steps are set, so the right-hand values checked below can come from the
    // link alone.
    SetStep(*plug, kLowGainLeft, 16);
    SetStep(*plug, kHighFreqLeft, 3);
    SetStep(*plug, kBypassLeft, 1);
    // Captured after the steps are set and before the block, so differences found later belong to
    // the block and not to OnParamChange.
    const Members before(*plug);

    // The pattern is a NaN, which is unequal to itself under ==, so the output buffers are
    // compared through Bits. A single written sample would replace the pattern.
    const double sentinel = FromBits(0x7FF4DEADBEEF0001u);
    std::vector<double> inL(4, 0.25), inR(4, -0.25), outL(4, sentinel), outR(4, sentinel);
    double* in[2] = {inL.data(), inR.data()};
    double* out[2] = {outL.data(), outR.data()};
    plug->ProcessDoubleReplacing(in, out, frames);

    // Link, both phases.
    EXPECT_EQ(plug->GetParam(kLowGainRight)->Value(), 16.0);
    EXPECT_EQ(plug->GetParam(kHighFreqRight)->Value(), 3.0);
    EXPECT_EQ(plug->GetParam(kBypassRight)->Value(), 1.0);
    // Conversion.
    EXPECT_EQ(plug->convertedValue[kLowGainLeft], 3.0);
    EXPECT_EQ(plug->convertedValue[kLowGainRight], 3.0);
    EXPECT_EQ(plug->convertedValue[kHighFreqRight], 10000.0);
    // Coefficients, with the states and the filters untouched.
    const Members after(*plug);
    for (int k = 0; k < kNumSmoothed; ++k)
    {
      // The rate given to Setup reaches the coefficients even though no frame follows, while the
      // states z below keep their captured bits.
      EXPECT_EQ(Bits(after.smoothers[k].a), Bits(SmootherA(48000.0)));
      EXPECT_EQ(Bits(after.smoothers[k].b), Bits(SmootherB(48000.0)));
      EXPECT_EQ(Bits(after.smoothers[k].z), Bits(before.smoothers[k].z));
    }
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(std::memcmp(&after.filters[i], &before.filters[i], sizeof(Biquad)), 0) << i;
    for (int i = 0; i < 4; ++i)
    {
      EXPECT_EQ(Bits(outL[static_cast<size_t>(i)]), Bits(sentinel));
      EXPECT_EQ(Bits(outR[static_cast<size_t>(i)]), Bits(sentinel));
    }
  }
}

// Every per-frame test runs on both loops: the literal one, where all four setters of all six
// band filters design at every frame, and the fast one that the plug-in ships with.
class SignalPathTest : public ::testing::TestWithParam<bool>
{
protected:
  // Hides the free MakePlug for the parameterized tests: there an unqualified call finds this
  // member and gets the path under test, while plain TEST bodies get the free function. The inner
  // call therefore needs its namespace. GetParam here is gtest's test parameter, true for the
  // literal path, and not the plug-in's method of that name.
  Owned<CountingTROVEK> MakePlug()
  {
    Owned<CountingTROVEK> plug = trovek_test::MakePlug();
    plug->UseLiteralPath(GetParam());
    return plug;
  }
};

INSTANTIATE_TEST_SUITE_P(Paths, SignalPathTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           // The returned text becomes the last part of the test name, so gtest
                           // needs it to be unique per value and made of letters, digits or
                           // underscores.
                           return info.param ? "Literal" : "Fast";
                         });

// =============================== Link ===============================

// A control that lets the test see which parameters the block hands to the editor.
class ProbeControl : public IControl
{
public:
  ProbeControl(IPlugBase* plug, int paramIdx) : IControl(plug, IRECT(0, 0, 1, 1), paramIdx) {}
  void Draw(IGraphics&, const IRECT&) override {}
  // Writes the control's value directly, so the mark or the simulated drag stays in the control
  // and sends nothing to the plug-in.
  void Poke(double v) { mValue = v; }
};

// Detects which parameters were handed to the editor by marking: one probe per parameter holds
// kUnset, and a delivery through ApplyPlugValues overwrites the mark. The sequence is Arm, run a
// block, then Updated. The struct keeps plain pointers and deletes nothing, so the plug-in must
// outlive it.
struct EditorProbe
{
  explicit EditorProbe(TROVEK& plug) : gui(plug.GetGUI())
  {
    for (int i = 0; i < kNumParams; ++i)
    {
      // The probe's place in the array is its parameter index, which both the bit mask and the
      // later look-ups by parameter depend on.
      probes[i] = new ProbeControl(&plug, i);
      gui->AttachControl(probes[i]);
    }
    Arm();
  }

  // Drops what was handed over so far and marks every probe.
  void Arm()
  {
    // Pending values have to be delivered before the marks are set. In the other order a value
    // left from earlier would overwrite a mark at the next Updated and count as a new delivery.
    gui->ApplyPlugValues();
    for (ProbeControl* p : probes)
      p->Poke(kUnset);
  }

  // The parameters handed over since Arm, as a bit mask.
  unsigned Updated()
  {
    // Delivers what is pending before looking at the marks. The marks are not restored, so a
    // second call without Arm reports the same parameters again. Bit i stands for parameter i,
    // which limits the mask to 32 parameters.
    gui->ApplyPlugValues();
    unsigned mask = 0;
    for (int i = 0; i < kNumParams; ++i)
      if (probes[i]->GetValue() != kUnset)
        mask |= 1u << i;
    return mask;
  }

  // Lies outside the normalized range 0 to 1, so a delivered value cannot be mistaken for the
  // mark.
  static constexpr double kUnset = -7.0;
  IGraphics* gui;
  ProbeControl* probes[kNumParams];
};

constexpr unsigned kRightHandMask = (1u << kLowGainRight) | (1u << kMidGainRight) |
                                    (1u << kHighGainRight) | (1u << kLowFreqRight) |
                                    (1u << kMidFreqRight) | (1u << kHighFreqRight) |
                                    (1u << kOutputRight) | (1u << kBypassRight);

TEST(SignalPathLink, EngagedItCopiesTheCachedLeftStepsIntoTheRightHandParameters)
{
  // In each row the right step differs from the left one, so a parameter that the link skipped
  // would fail. The last column is what the left step converts to: low gain step 3 is -3.5 dB, low
  // frequency step 2 is 80 Hz. The bypass row's figure is a filler, as a switch has no converted
  // value to check.
  const struct
  {
    int left;
    int right;
    double leftStep;
    double rightStep;
    double converted;
  } pairs[] = {
    {kLowGainLeft, kLowGainRight, 3, 19, -3.5},       {kMidGainLeft, kMidGainRight, 1, 12, -12},
    {kHighGainLeft, kHighGainRight, 20, 0, 6},        {kLowFreqLeft, kLowFreqRight, 2, 5, 80},
    {kMidFreqLeft, kMidFreqRight, 5, 1, 7000},        {kHighFreqLeft, kHighFreqRight, 4, 0, 14000},
    {kOutputLeft, kOutputRight, 0, 13, -6},           {kBypassLeft, kBypassRight, 1, 0, 0},
  };
  auto plug = MakePlug();
  ASSERT_EQ(plug->GetParam(kLink)->Value(), 0.0) << "a new instance is linked";
  for (const auto& p : pairs)
  {
    SetStep(*plug, p.left, p.leftStep);
    SetStep(*plug, p.right, p.rightStep);
  }
  // Created after the steps are set, so that its constructor delivers and discards those changes
  // and the mask below shows the block's own deliveries.
  EditorProbe editor(*plug);
  Stereo none(1);
  none.Process(*plug, 0, 0);
  EXPECT_EQ(editor.Updated(), kRightHandMask);

  for (const auto& p : pairs)
  {
    SCOPED_TRACE(p.right);
    EXPECT_EQ(plug->GetParam(p.right)->Value(), p.leftStep);
    EXPECT_EQ(plug->GetParam(p.left)->Value(), p.leftStep);
    // The guards here and below keep the index inside stepCache and convertedValue, which do not
    // cover all parameters.
    if (p.right < kNumCached)
    {
      EXPECT_EQ(plug->stepCache[p.right], p.leftStep);
    }
    if (p.right < kNumSmoothed)
    {
      EXPECT_EQ(plug->convertedValue[p.right], p.converted);
    }
    EXPECT_EQ(editor.probes[p.right]->GetValue(), plug->GetParam(p.right)->GetNormalized());
  }
}

TEST(SignalPathLink, EveryLinkedBlockHandsTheEightRightHandValuesToTheEditor)
{
  auto plug = MakePlug();
  EditorProbe editor(*plug);
  Stereo audio(64);
  for (int block = 0; block < 3; ++block)
  {
    // Needed in each round because Updated leaves the marks overwritten; without it the second
    // block would seem to deliver even if it did nothing.
    editor.Arm();
    audio.Process(*plug);
    EXPECT_EQ(editor.Updated(), kRightHandMask) << "block " << block << ", nothing changed";
  }

  // Link is inverted: 0 is engaged and 1 is disengaged. The same blocks now have to deliver
  // nothing at all.
  SetStep(*plug, kLink, 1);
  for (int block = 0; block < 3; ++block)
  {
    editor.Arm();
    audio.Process(*plug);
    EXPECT_EQ(editor.Updated(), 0u) << "unlinked block " << block;
  }
}

TEST(SignalPathLink, EachLinkedBlockCopiesAndShowsTheLeftStepsOverAnyRightHandChange)
{
  // Each block runs after one change (none, a left step, or a right-hand value changed by the
  // host, by the editor or without OnParamChange) under a rounding mode: it must leave every
  // right-hand parameter at its left step and hand the editor that step's normalized value as
  // the block's rounding makes it.
  enum Change { kNone, kLeftStep, kRightSet, kRightFromEditor, kRightFromHost };
  // Clears both rounding-control bits of the SSE control register (0x6000) and sets 0x4000,
  // rounding toward plus infinity; the other bits keep their default. A normalized value that is
  // not exact in binary can then differ in its last bit.
  const unsigned up = (kDefaultMXCSR & ~0x6000u) | 0x4000u;
  const struct
  {
    Change change;
    int idx;
    double value;
    unsigned csr;
  } blocks[] = {
    {kLeftStep, kLowGainLeft, 3, kDefaultMXCSR},
    {kNone, 0, 0, kDefaultMXCSR},
    {kNone, 0, 0, up},
    {kLeftStep, kMidFreqLeft, 4, up},
    {kLeftStep, kOutputLeft, 7, kDefaultMXCSR},
    {kRightSet, kOutputRight, 1, kDefaultMXCSR},
    {kRightSet, kBypassRight, 1, kDefaultMXCSR},
    {kRightFromEditor, kLowGainRight, 0.9, up},
    // The editor's and the host's values within the left step's own: the parameter keeps its
    // value, and the editor must still get the step's normalized value, not the one it sent.
    {kRightFromEditor, kLowGainRight, 0.16, kDefaultMXCSR},
    {kRightFromHost, kLowGainRight, 0.17, kDefaultMXCSR},
    {kRightFromHost, kHighFreqRight, 1.0, kDefaultMXCSR},
    {kLeftStep, kBypassLeft, 1, kDefaultMXCSR},
    {kRightFromHost, kBypassRight, 0.0, kDefaultMXCSR},
  };
  const int pairs[][2] = {{kLowGainLeft, kLowGainRight},   {kMidGainLeft, kMidGainRight},
                          {kHighGainLeft, kHighGainRight}, {kLowFreqLeft, kLowFreqRight},
                          {kMidFreqLeft, kMidFreqRight},   {kHighFreqLeft, kHighFreqRight},
                          {kOutputLeft, kOutputRight},     {kBypassLeft, kBypassRight}};
  auto plug = MakePlug();
  ASSERT_EQ(plug->initialize(nullptr), Steinberg::kResultOk);
  ASSERT_EQ(trovek_test::Setup(*plug, 48000.0, 16), Steinberg::kResultOk);
  EditorProbe editor(*plug);
  HostAudio<double> host(2, 16);
  Stereo audio(16);
  for (size_t b = 0; b < sizeof blocks / sizeof blocks[0]; ++b)
  {
    const auto& block = blocks[b];
    SCOPED_TRACE(::testing::Message() << "block " << b);
    // Armed before the change is made, so a value that the change itself leaves pending is
    // delivered together with the block's. The comparison at the end then shows that the block's
    // value is the one that remains.
    editor.Arm();
    if (block.change == kRightFromHost)
    {
      // This route runs the block inside host.Process, outside ScopedMxcsr, so table rows with a
      // host change have to use kDefaultMXCSR. With another mode the expected value below would be
      // rounded differently from the block's.
      ParameterChanges changes;
      changes.AddQueue(block.idx, {block.value});
      ASSERT_EQ(host.Process(*plug, 0, 16, &changes), Steinberg::kResultOk);
    }
    else
    {
      if (block.change == kLeftStep)
        SetStep(*plug, block.idx, block.value);
      else if (block.change == kRightSet)
        plug->GetParam(block.idx)->Set(block.value);
      else if (block.change == kRightFromEditor)
      {
        // As a control does: its own value first, then the edit.
        editor.probes[block.idx]->Poke(block.value);
        // A poked 0.9 would take Low Gain Right far from its left step and has to be undone; 0.16
        // lies so near step 3 of 20, which is 0.15, that the step stays the same and only the
        // shown value is wrong.
        plug->SetParameterFromGUI(block.idx, block.value);
      }
      // Set around the block only, after the change has been made, so the rounding mode affects
      // the block's own arithmetic and not the preparation.
      ScopedMxcsr csr(block.csr);
      audio.Process(*plug);
    }
    EXPECT_EQ(editor.Updated(), kRightHandMask);
    for (const auto& pair : pairs)
    {
      SCOPED_TRACE(pair[1]);
      const double step = plug->GetParam(pair[0])->Value();
      EXPECT_EQ(plug->GetParam(pair[1])->Value(), step);
      if (pair[1] < kNumCached)
      {
        EXPECT_EQ(plug->stepCache[pair[1]], step);
      }
      double shown;
      {
        // The expected value is normalized under the same rounding mode as the block, since the
        // comparison is by bits and one division can round two ways.
        ScopedMxcsr csr(block.csr);
        shown = plug->GetParam(pair[1])->ToNormalized(step);
      }
      EXPECT_EQ(Bits(editor.probes[pair[1]]->GetValue()), Bits(shown));
    }
  }
}

TEST(SignalPathLink, UnlinkedNothingIsCopied)
{
  auto plug = MakePlug();
  SetStep(*plug, kLink, 1);
  SetStep(*plug, kLowGainLeft, 20);
  SetStep(*plug, kLowGainRight, 4);
  SetStep(*plug, kBypassLeft, 1);
  Stereo none(1);
  none.Process(*plug, 0, 0);
  EXPECT_EQ(plug->GetParam(kLowGainRight)->Value(), 4.0);
  EXPECT_EQ(plug->stepCache[kLowGainRight], 4.0);
  // Step 4 converted on its own, -3 dB, and not the left channel's step 20: the cache and the
  // converted value follow the right-hand parameter once the link is off.
  EXPECT_EQ(plug->convertedValue[kLowGainRight], -3.0);
  EXPECT_EQ(plug->GetParam(kBypassRight)->Value(), 0.0);

  // Disengaging restores nothing: a copy made while linked stays.
  SetStep(*plug, kLink, 0);
  // This linked block copies step 20 to the right. The link is then switched off and the left
  // moved to step 2, so a right-hand value of 20 at the end shows both that the earlier 4 did not
  // come back and that the 2 was not copied.
  none.Process(*plug, 0, 0);
  SetStep(*plug, kLink, 1);
  SetStep(*plug, kLowGainLeft, 2);
  none.Process(*plug, 0, 0);
  EXPECT_EQ(plug->GetParam(kLowGainRight)->Value(), 20.0);
}

TEST(SignalPathLink, ARestoredHalfWayLinkValueEngagesIt)
{
  auto plug = MakePlug();
  SetStep(*plug, kLowGainLeft, 7);
  // Halfway between engaged (0) and disengaged (1). The copied step 7 shows that the middle counts
  // as engaged.
  plug->GetParam(kLink)->Set(0.5);
  Stereo none(1);
  none.Process(*plug, 0, 0);
  EXPECT_EQ(plug->GetParam(kLowGainRight)->Value(), 7.0);
}

TEST(SignalPathLink, CopiesTheCacheClampedIntoTheParameterAndUnclampedIntoTheCache)
{
  auto plug = MakePlug();
  // Writing the cache directly gives values that a clamped parameter could not hold. Low frequency
  // ends at step 5, so 7 must arrive as 5 in the parameter and as 7 in the cache; -2 arrives as 0
  // and -2; 10.5 lies in range and is neither rounded nor clamped.
  plug->stepCache[kLowFreqLeft] = 7.0;
  plug->stepCache[kLowGainLeft] = -2.0;
  plug->stepCache[kMidGainLeft] = 10.5;
  plug->stepCache[kBypassLeft] = 3.0;
  // Values set without OnParamChange are not what the link copies.
  plug->GetParam(kOutputLeft)->Set(20.0);
  // Makes sure the right bypass starts off, so the 1 found later is the cached 3 clamped by the
  // parameter.
  plug->GetParam(kBypassRight)->Set(0.0);
  Stereo none(1);
  none.Process(*plug, 0, 0);

  EXPECT_EQ(plug->GetParam(kLowFreqRight)->Value(), 5.0);
  EXPECT_EQ(plug->stepCache[kLowFreqRight], 7.0);
  EXPECT_EQ(plug->convertedValue[kLowFreqRight], 40.0) << "7 matches no step";
  EXPECT_EQ(plug->GetParam(kLowGainRight)->Value(), 0.0);
  EXPECT_EQ(plug->stepCache[kLowGainRight], -2.0);
  // -2 matches no step either. The expected 0 dB here and 40 Hz above are the values of the
  // default steps, 10 and 0.
  EXPECT_EQ(plug->convertedValue[kLowGainRight], 0.0);
  EXPECT_EQ(plug->GetParam(kMidGainRight)->Value(), 10.5);
  EXPECT_EQ(plug->stepCache[kMidGainRight], 10.5);
  EXPECT_EQ(plug->GetParam(kBypassRight)->Value(), 1.0);
  // The left parameter was set to 20 but its cache still holds the default step 10, and that is
  // what arrives on the right.
  EXPECT_EQ(plug->GetParam(kOutputRight)->Value(), 10.0);
  EXPECT_EQ(plug->stepCache[kOutputRight], 10.0);
}

TEST(SignalPathLink, HostChangesOfTheRightHandSideNeverReachTheAudioWhileLinked)
{
  auto plug = MakePlug();
  ASSERT_EQ(plug->initialize(nullptr), Steinberg::kResultOk);
  ASSERT_EQ(trovek_test::Setup(*plug, 48000.0, 64), Steinberg::kResultOk);
  ParameterChanges changes;
  // Normalized 1.0 would move all three to their upper ends. The host's changes are applied first
  // and the block's link then overwrites them, so the parameters end at the left side's defaults:
  // step 10, step 0 and off.
  changes.AddQueue(kLowGainRight, {1.0})
    .AddQueue(kHighFreqRight, {1.0})
    .AddQueue(kBypassRight, {1.0});
  HostAudio<double> audio(2, 64);
  ASSERT_EQ(audio.Process(*plug, 0, 64, &changes), Steinberg::kResultOk);
  EXPECT_EQ(plug->GetParam(kLowGainRight)->Value(), 10.0);
  EXPECT_EQ(plug->stepCache[kLowGainRight], 10.0);
  EXPECT_EQ(plug->convertedValue[kLowGainRight], 0.0);
  EXPECT_EQ(plug->GetParam(kHighFreqRight)->Value(), 0.0);
  EXPECT_EQ(plug->convertedValue[kHighFreqRight], 4500.0);
  EXPECT_EQ(plug->GetParam(kBypassRight)->Value(), 0.0);
  // The host's own view has to follow as well: step 10 of 20 reads back as 0.5 and not as the 1.0
  // it sent.
  EXPECT_EQ(plug->getParamNormalized(kLowGainRight), 0.5);
}

TEST_P(SignalPathTest, LinkedLeftRightLanesGiveEqualOutputsForEqualInputs)
{
  auto plug = MakePlug();
  SetStep(*plug, kLowGainLeft, 17);
  SetStep(*plug, kMidGainLeft, 3);
  SetStep(*plug, kHighFreqLeft, 2);
  // Set on the right only, to be overwritten by the link. If it survived, the right output would
  // be about 6 dB lower and the first comparison would fail.
  SetStep(*plug, kOutputRight, 0);
  Stereo audio(512);
  for (int block = 0; block < 8; ++block)
  {
    FillSines(audio, 44100.0, 300.0, 300.0, block * 512);
    // Needed because FillSines gives the channels different amplitudes and phases even at equal
    // frequencies.
    audio.inR = audio.inL;
    audio.Process(*plug);
    for (int i = 0; i < 512; ++i)
      ASSERT_EQ(Bits(audio.outL[static_cast<size_t>(i)]), Bits(audio.outR[static_cast<size_t>(i)]))
        << "block " << block << " frame " << i;
  }
}

// =============================== Per-frame path: exact figures ===============================

TEST_P(SignalPathTest, TheFirstFrameIsTheOutputSmoothersFirstStep)
{
  const struct
  {
    const char* what;
    double rate;
    bool midSide;
    int outL, outR;
    double inL, inR;
  } cases[] = {
    {"flat, left/right", 44100.0, false, 10, 10, 1.0, 1.0},
    {"left/right, output steps 0 and 20", 44100.0, false, 0, 20, 0.25, -0.75},
    {"flat, mid/side", 44100.0, true, 10, 10, 1.0, 1.0},
    {"mid/side, output steps 3 and 17", 44100.0, true, 3, 17, 0.3, -0.6},
    {"mid/side, side only", 44100.0, true, 10, 10, 0.5, -0.5},
    {"flat, left/right, after a set-up at 96000 Hz", 96000.0, false, 10, 10, 1.0, -1.0},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    auto plug = MakePlug();
    // Cases at 44100 Hz skip the set-up on purpose, so they also cover the rate that a new
    // instance starts with.
    if (c.rate != 44100.0)
    {
      ASSERT_EQ(trovek_test::Setup(*plug, c.rate, 64), Steinberg::kResultOk);
    }
    SetStep(*plug, kLink, 1);
    SetStep(*plug, kMidSide, c.midSide ? 0 : 1);
    SetStep(*plug, kOutputLeft, c.outL);
    SetStep(*plug, kOutputRight, c.outR);
    Stereo s(1);
    s.inL[0] = c.inL;
    s.inR[0] = c.inR;
    s.Process(*plug);

    // Flat bands at the first frame pass the float sample unchanged.
    const double uL = c.midSide ? ((c.inL + c.inR) / kSqrt2) + kOffset : c.inL + kOffset;
    const double uR = c.midSide ? ((c.inL - c.inR) / kSqrt2) + kOffset : c.inR + kOffset;
    // The filters work in float, so this narrowing is the only change that flat bands make to the
    // first sample.
    const double yL = static_cast<float>(uL);
    const double yR = static_cast<float>(uR);
    const double a = SmootherA(c.rate);
    // A smoother starts at zero, so its first value is just a times the target. The product with
    // 0.0 stays in to follow the smoother's own order of operations. The target is a linear
    // factor: step 10 gives 1, so the first frame comes out at about 1.42e-4 of its input.
    const double oL = yL * ((SmootherB(c.rate) * 0.0) + (a * Pow10(Gain(c.outL) / 20.0)));
    const double oR = yR * ((SmootherB(c.rate) * 0.0) + (a * Pow10(Gain(c.outR) / 20.0)));
    const double dL = c.midSide ? (oL + oR) / kSqrt2 : oL;
    const double dR = c.midSide ? (oL - oR) / kSqrt2 : oR;
    EXPECT_EQ(Bits(s.outL[0]), Bits(dL + (-kOffset))) << s.outL[0] << " vs " << dL - kOffset;
    EXPECT_EQ(Bits(s.outR[0]), Bits(dR + (-kOffset))) << s.outR[0] << " vs " << dR - kOffset;
  }

  EXPECT_DOUBLE_EQ(SmootherA(44100.0), 1.4246570810272363e-4);
  auto plug = MakePlug();
  Stereo s(1);
  s.inL[0] = s.inR[0] = 1.0;
  s.Process(*plug);
  // 1.0 plus 1e-10 is still exactly 1 in float, whose spacing there is about 1.2e-7. The sample is
  // therefore exactly one smoother step minus the offset, checked against a literal instead of the
  // helpers.
  EXPECT_DOUBLE_EQ(s.outL[0], 1.4246570810272363e-4 * 1.0 - 1e-10);
  EXPECT_DOUBLE_EQ(s.outR[0], 1.4246570810272363e-4 * 1.0 - 1e-10);
}

TEST_P(SignalPathTest, FiltersAreDesignedEachFrameFromTheSmoothedSettings)
{
  auto plug = MakePlug();
  // Unlinked, so that the lanes can hold opposite settings and a filter that read the other lane's
  // values would be caught.
  SetStep(*plug, kLink, 1);
  const struct
  {
    int param;
    double step;
  } settings[] = {
    {kLowGainLeft, 20},  {kMidGainLeft, 0},   {kHighGainLeft, 20}, {kLowFreqLeft, 5},
    {kMidFreqLeft, 3},   {kHighFreqLeft, 5},  {kLowGainRight, 0},  {kMidGainRight, 20},
    {kHighGainRight, 0}, {kLowFreqRight, 1},  {kMidFreqRight, 2},  {kHighFreqRight, 4},
  };
  for (const auto& s : settings)
    SetStep(*plug, s.param, s.step);

  const float rate = 44100.0f;
  const float twiceRate = 88200.0f;
  // The rows follow Filter's index order. Targets are the converted steps with the band's scaling
  // applied: the mid gain times 1.65, the high gain divided by 1.1. The mid Q depends on the
  // unscaled gain: -24 dB gives (1 + 24) * 0.25 = 6.25 and a gain from 0 dB upward gives 0.2.
  const struct
  {
    const char* name;
    uint32_t type;
    int gainParam;
    double gainTarget;
    double q;
    float fs;
    int freqParam;
    double freqTarget;
  } bands[6] = {
    {"lowLeft", kLowShelf, kLowGainLeft, 6.0, 0.3f, rate, kLowFreqLeft, 240.0},
    {"lowRight", kLowShelf, kLowGainRight, -6.0, 0.3f, rate, kLowFreqRight, 60.0},
    {"midLeft", kPeak, kMidGainLeft, -24.0 * 1.65, 6.25, twiceRate, kMidFreqLeft, 2000.0},
    {"midRight", kPeak, kMidGainRight, 6.0 * 1.65, 0.2, twiceRate, kMidFreqRight, 800.0},
    {"highLeft", kHighShelf, kHighGainLeft, 6.0 / 1.1, 0.3f, twiceRate, kHighFreqLeft, 20000.0},
    {"highRight", kHighShelf, kHighGainRight, -6.0 / 1.1, 0.3f, twiceRate, kHighFreqRight, 14000.0},
  };
  // Private copies of the smoothers that run alongside the plug-in's. Each gain and frequency
  // parameter appears in one row only, so its copy advances exactly once per frame; using a
  // parameter in two rows would put it ahead.
  Smooth expected[kNumSmoothed];
  for (Smooth& e : expected)
  {
    e.a = SmootherA(44100.0);
    e.b = SmootherB(44100.0);
  }

  Stereo frame(1);
  for (int n = 0; n < 3; ++n)
  {
    frame.inL[0] = 0.1 * (n + 1);
    frame.inR[0] = -0.2;
    frame.Process(*plug);
    for (int i = 0; i < 6; ++i)
    {
      SCOPED_TRACE(::testing::Message() << bands[i].name << " frame " << n);
      const Biquad& f = Filter(*plug, i);
      // The smoother runs in double and its result is narrowed once, when handed to the filter.
      // Only this order gives the same bits.
      const float gain =
        static_cast<float>(expected[bands[i].gainParam].process(bands[i].gainTarget));
      const float freq =
        static_cast<float>(expected[bands[i].freqParam].process(bands[i].freqTarget));
      EXPECT_EQ(f.type, bands[i].type);
      EXPECT_EQ(Bits(f.getAmpdB()), Bits(gain));
      EXPECT_EQ(Bits(f.getQ()), Bits(static_cast<float>(bands[i].q)));
      EXPECT_EQ(Bits(f.getFs()), Bits(bands[i].fs));
      EXPECT_EQ(Bits(f.getFreq()), Bits(freq));

      // A fresh filter designed from the same four settings. Equal coefficients show that the
      // plug-in's filter, which has been through earlier frames, kept nothing from an older
      // design, whichever path set it.
      Biquad reference;
      reference.type = bands[i].type;
      reference.setAmpdB(gain);
      reference.setQ(static_cast<float>(bands[i].q));
      reference.setFs(bands[i].fs);
      reference.setFreq(freq);
      const float actualCoeffs[6] = {f.b0, f.b1, f.b2, f.a0, f.a1, f.a2};
      const float expectedCoeffs[6] = {reference.b0, reference.b1, reference.b2,
                                       reference.a0, reference.a1, reference.a2};
      for (int c = 0; c < 6; ++c)
        EXPECT_EQ(Bits(actualCoeffs[c]), Bits(expectedCoeffs[c])) << "coefficient " << c;
    }
  }
  // These are the bits of 0.3f and 0.2f, so a Q that was computed in double and rounded
  // differently would show.
  EXPECT_EQ(Bits(plug->lowLeft.getQ()), 0x3E99999Au);
  EXPECT_EQ(Bits(plug->midRight.getQ()), 0x3E4CCCCDu);
}

TEST_P(SignalPathTest, EveryFrameIsDesignedAndSmoothedOnItsOwn)
{
  // One long block and single-frame blocks give the same bits while everything glides.
  auto whole = MakePlug();
  auto frames = MakePlug();
  for (TROVEK* p : {static_cast<TROVEK*>(whole.get()), static_cast<TROVEK*>(frames.get())})
  {
    SetStep(*p, kLowGainLeft, 18);
    SetStep(*p, kMidGainLeft, 1);
    SetStep(*p, kHighGainLeft, 4);
    SetStep(*p, kMidFreqLeft, 4);
    SetStep(*p, kHighFreqLeft, 2);
    SetStep(*p, kOutputLeft, 15);
  }
  Stereo a(2000);
  FillSines(a, 44100.0, 3000.0, 120.0);
  // Copies the input along with the buffers, so both instances get identical samples and write to
  // separate outputs.
  Stereo b = a;
  a.Process(*whole);
  // Single-frame blocks also repeat the link, conversion and coefficients before each frame, which
  // must leave the glide and the filter histories undisturbed.
  for (int i = 0; i < 2000; ++i)
    b.Process(*frames, i, 1);
  for (size_t i = 0; i < 2000; ++i)
  {
    ASSERT_EQ(Bits(a.outL[i]), Bits(b.outL[i])) << "left frame " << i;
    ASSERT_EQ(Bits(a.outR[i]), Bits(b.outR[i])) << "right frame " << i;
  }
}

TEST_P(SignalPathTest, TheMidQFollowsTheMidGainStepAtTheNextBlock)
{
  // Q per step by the rule (1 - gain) * 0.25 below 0 dB and 0.2 otherwise. Step 0 at -24 dB gives
  // 6.25 and step 1 at -12 dB gives 3.25; step 10 at 0 dB already takes 0.2 and not 0.25.
  const float expectedQ[21] = {6.25f, 3.25f, 2.0f, 1.75f, 1.375f, 1.125f, 0.875f,
                               0.75f, 0.5f,  0.375f, 0.2f, 0.2f, 0.2f, 0.2f,
                               0.2f,  0.2f,  0.2f,  0.2f, 0.2f, 0.2f, 0.2f};
  auto plug = MakePlug();
  SetStep(*plug, kLink, 1);
  Stereo frame(1);
  for (int s = 0; s <= 20; ++s)
  {
    SetStep(*plug, kMidGainLeft, s);
    // The right lane walks the steps in the opposite direction, so a Q taken from the wrong lane
    // shows at all steps whose two values differ. One frame per step is enough because Q is not
    // smoothed, unlike the gain.
    SetStep(*plug, kMidGainRight, 20 - s);
    frame.Process(*plug);
    EXPECT_EQ(Bits(plug->midLeft.getQ()), Bits(expectedQ[s])) << "step " << s;
    EXPECT_EQ(Bits(plug->midRight.getQ()), Bits(expectedQ[20 - s])) << "step " << 20 - s;
  }
}

TEST_P(SignalPathTest, TheOutputFactorGlidesInTheLinearDomain)
{
  // 441 frames are 10 ms at 44100 Hz, which makes the block counts below read as time: 200 blocks
  // are two seconds and 500 are five.
  const int block = 441;
  auto plug = MakePlug();
  Stereo audio(block);
  const double a = SmootherA(44100.0);
  const double b = SmootherB(44100.0);
  double z = 0.0;
  for (int n = 0; n < 200; ++n) // two seconds at step 10
  {
    audio.Process(*plug);
    // Written with the same grouping as the smoother, as the state is compared by bits. The target
    // is 1 because step 10 is 0 dB.
    for (int i = 0; i < block; ++i)
      z = (b * z) + (a * 1.0);
  }
  ASSERT_EQ(Bits(plug->smoothers[kOutputLeft].z), Bits(z));

  SetStep(*plug, kOutputLeft, 0); // the link takes Output Right along
  const double target = Pow10(-6.0 / 20.0);
  EXPECT_DOUBLE_EQ(target, 0.5011872336272722);
  const double z0 = z;
  for (int n = 1; n <= 500; ++n) // five seconds at step 0
  {
    audio.Process(*plug);
    for (int i = 0; i < block; ++i)
      z = (b * z) + (a * target);
    ASSERT_EQ(Bits(plug->smoothers[kOutputLeft].z), Bits(z)) << "after block " << n;
    ASSERT_EQ(Bits(plug->smoothers[kOutputRight].z), Bits(z)) << "after block " << n;
    if (n == 16) // 7056 frames, 0.16 s: one time constant
    {
      // After n frames the remaining distance is exp(-2 pi n / rate), here exp(-1.005) or 0.366 of
      // the way from 1 to 0.501, which puts z near 0.684. A glide made in decibels would stand
      // near 0.645 at this point.
      EXPECT_NEAR(z, target + (z0 - target) * std::exp(-2.0 * kPi * 0.16), 1e-9);
    }
  }
  EXPECT_NEAR(plug->smoothers[kOutputLeft].z, 0.5011872336272722, 1e-12);
}

TEST_P(SignalPathTest, MidAndHighBandsRunAtTwiceTheRate)
{
  auto plug = MakePlug();
  ASSERT_EQ(plug->initialize(nullptr), Steinberg::kResultOk);
  SetStep(*plug, kHighFreqLeft, 5);
  // Three seconds leave about 6.5e-9 of the distance. The frequency smoother started at zero, so
  // it is within roughly 1.3e-4 Hz of 20000, well inside the tolerance below.
  RunSilence(*plug, 3 * 44100);
  EXPECT_EQ(plug->lowLeft.getFs(), 44100.0f);
  EXPECT_EQ(plug->midLeft.getFs(), 88200.0f);
  EXPECT_EQ(plug->highLeft.getFs(), 88200.0f);
  EXPECT_EQ(plug->highRight.getFs(), 88200.0f);
  EXPECT_NEAR(plug->highLeft.getFreq(), 20000.0f, 0.01f);

  // A new rate reaches every filter at the next frame.
  ASSERT_EQ(trovek_test::Setup(*plug, 96000.0, 64), Steinberg::kResultOk);
  Stereo none(1);
  none.Process(*plug, 0, 0);
  EXPECT_EQ(plug->lowLeft.getFs(), 44100.0f) << "filters are set per frame only";
  // The first real frame hands the new rate to all six filters: 96000 to the low shelves and twice
  // that to the mid and high bands.
  none.Process(*plug, 0, 1);
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(Filter(*plug, i).getFs(), i < 2 ? 96000.0f : 192000.0f) << i;
}

TEST_P(SignalPathTest, SilenceSettlesToTheOffsetsLeftByTheCoding)
{
  // In mid/side both lanes settle at 1e-10; their sum over the square root of two, less the
  // offset, leaves 0.414e-10 on the left, while the difference is zero and leaves -1e-10 on the
  // right. In left/right the offset that was added cancels the one taken off.
  const struct
  {
    const char* what;
    bool midSide;
    double left;
    double right;
  } cases[] = {
    {"mid/side", true, (kSqrt2 - 1.0) * 1e-10, -1.0e-10},
    {"left/right", false, 0.0, 0.0},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    auto plug = MakePlug();
    SetStep(*plug, kMidSide, c.midSide ? 0 : 1);
    Stereo audio(441);
    for (int n = 0; n < 300; ++n) // three seconds
      audio.Process(*plug);
    // The float low shelf passes a 1e-10 DC to within a few tenths of a percent.
    EXPECT_NEAR(audio.outL.back(), c.left, 1e-12);
    EXPECT_NEAR(audio.outR.back(), c.right, 1e-12);
    if (c.midSide)
    {
      // The same result as a plain figure, so that an error in the formula of the table cannot
      // hide one in the plug-in.
      EXPECT_NEAR(audio.outL.back(), 4.1e-11, 0.05e-11);
      // Both lanes carry the same offset, so the side decodes to exactly zero.
      EXPECT_EQ(Bits(audio.outR.back()), Bits(-1e-10));
    }
  }
}

// ============================ Bypass, in place, non-finite input ============================

TEST_P(SignalPathTest, ABypassedChannelCopiesItsInputBitForBitWhileTheFiltersRunOn)
{
  // Bit patterns that arithmetic or a pass through float would alter: NaNs, both infinities,
  // negative zero, the smallest subnormal and a double beyond the float range. Only a plain copy
  // of the input returns all of them unchanged.
  const uint64_t specials[] = {0x7FF8000000000123u, 0xFFF8000000000000u, 0x7FF0000000000000u,
                               0xFFF0000000000000u, 0x8000000000000000u, 0x0000000000000001u,
                               0x7E37E43C8800759Cu /* 1e300 */};
  for (bool midSide : {false, true})
    for (int channel : {0, 1})
    {
      SCOPED_TRACE(::testing::Message() << (midSide ? "mid/side" : "left/right")
                                        << ", bypass channel " << channel);
      const int bypassParam = channel == 0 ? kBypassLeft : kBypassRight;
      auto bypassed = MakePlug();
      auto reference = MakePlug();
      for (TROVEK* p : {static_cast<TROVEK*>(bypassed.get()),
                        static_cast<TROVEK*>(reference.get())})
      {
        // With the link on, the left bypass would be copied to the right, or a right bypass
        // undone, and the other channel could not serve as a control.
        SetStep(*p, kLink, 1);
        SetStep(*p, kMidSide, midSide ? 0 : 1);
        SetStep(*p, kLowGainLeft, 16);
        SetStep(*p, kMidGainRight, 4);
        SetStep(*p, kHighFreqLeft, 3);
      }
      Stereo a(1024);
      FillSines(a, 44100.0, 440.0, 1500.0);
      std::vector<double>& in = channel == 0 ? a.inL : a.inR;
      // The specials go to frames 300, 302 and so on up to 312, all inside the bypassed window of
      // 256 to 511, with ordinary samples in between.
      for (size_t i = 0; i < sizeof specials / sizeof specials[0]; ++i)
        in[300 + 2 * i] = FromBits(specials[i]);
      Stereo b = a;

      a.Process(*bypassed, 0, 256);
      b.Process(*reference, 0, 256);
      // The switch changes between two blocks. The reference gets the same input in the same
      // blocks without bypass, so after frame 511 equal bits are possible only if the bypassed
      // lane's filters and smoothers kept running on the input.
      SetStep(*bypassed, bypassParam, 1);
      a.Process(*bypassed, 256, 256);
      b.Process(*reference, 256, 256);
      SetStep(*bypassed, bypassParam, 0);
      a.Process(*bypassed, 512, 512);
      b.Process(*reference, 512, 512);

      const std::vector<double>& outA = channel == 0 ? a.outL : a.outR;
      const std::vector<double>& outB = channel == 0 ? b.outL : b.outR;
      const std::vector<double>& otherA = channel == 0 ? a.outR : a.outL;
      const std::vector<double>& otherB = channel == 0 ? b.outR : b.outL;
      for (size_t i = 0; i < 1024; ++i)
      {
        const bool inWindow = i >= 256 && i < 512;
        ASSERT_EQ(Bits(outA[i]), Bits(inWindow ? in[i] : outB[i]))
          << (inWindow ? "bypassed" : "processed") << " frame " << i;
        // Bypass acts on an output channel and not on a lane: in mid/side the other channel still
        // decodes from both lanes and must not notice the switch.
        ASSERT_EQ(Bits(otherA[i]), Bits(otherB[i])) << "other channel, frame " << i;
        // The reference does process the specials, so this shows that none of them leaves a
        // lasting infinity or NaN in its filters.
        ASSERT_TRUE(std::isfinite(outB[i]) && std::isfinite(otherB[i])) << "frame " << i;
      }
    }
}

TEST_P(SignalPathTest, InPlaceProcessingEqualsSeparateBuffers)
{
  auto inPlace = MakePlug();
  auto separate = MakePlug();
  for (TROVEK* p : {static_cast<TROVEK*>(inPlace.get()), static_cast<TROVEK*>(separate.get())})
  {
    SetStep(*p, kLink, 1);
    SetStep(*p, kMidSide, 0);
    // Together with mid/side this is the strictest case for shared buffers: both lanes need both
    // inputs, and the bypassed right channel copies its own input. A frame that wrote an output
    // before reading both inputs would lose one of them.
    SetStep(*p, kBypassRight, 1);
    SetStep(*p, kMidGainLeft, 18);
    SetStep(*p, kLowGainRight, 2);
  }
  Stereo s(2048);
  FillSines(s, 44100.0, 700.0, 150.0);
  // Separate copies, because the in-place run overwrites its input while the other instance still
  // has to read the original from s.
  std::vector<double> l = s.inL;
  std::vector<double> r = s.inR;
  double* io[2] = {l.data(), r.data()};
  inPlace->ProcessDoubleReplacing(io, io, 2048);
  s.Process(*separate);
  for (size_t i = 0; i < 2048; ++i)
  {
    ASSERT_EQ(Bits(l[i]), Bits(s.outL[i])) << "left frame " << i;
    ASSERT_EQ(Bits(r[i]), Bits(s.outR[i])) << "right frame " << i;
  }
}

TEST_P(SignalPathTest, TheFlushKeepsTwoToTheMinus54AndZeroesWhatIsBelowOrNotFinite)
{
  // Flat bands pass the first frame's float sample unchanged to the flush, whose result then
  // reaches the output as y * a - 1e-10 (a flushed sample gives exactly -1e-10). Only floats
  // reach the flush; a zeroed sample cannot show its sign through the offset.
  const float bound = std::ldexp(1.0f, -54);
  const struct
  {
    const char* what;
    // The cases around 2^-54 take the offset off in advance so that the plug-in's addition gives
    // the named float back. The rounding error of that detour is about 1e-26, far below the float
    // spacing there of about 3e-24, so the narrowing to float lands exactly on the intended value.
    double input;
    bool kept;
  } cases[] = {
    {"2^-54", static_cast<double>(bound) - kOffset, true},
    {"-2^-54", -static_cast<double>(bound) - kOffset, true},
    {"the float above 2^-54", static_cast<double>(std::nextafter(bound, 1.0f)) - kOffset, true},
    {"the float below 2^-54", static_cast<double>(std::nextafter(bound, 0.0f)) - kOffset, false},
    {"minus the float below 2^-54", -static_cast<double>(std::nextafter(bound, 0.0f)) - kOffset,
     false},
    {"2^-60", std::ldexp(1.0, -60) - kOffset, false},
    {"the smallest float", static_cast<double>(std::nextafter(0.0f, 1.0f)) - kOffset, false},
    {"the largest float", static_cast<double>(FLT_MAX), true},
    {"infinity", kInf, false},
    {"minus infinity", -kInf, false},
    {"not-a-number", kNaN, false},
    {"beyond the float range", 1e300, false},
  };
  const double a = SmootherA(44100.0);
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    auto plug = MakePlug();
    Stereo s(1);
    s.inL[0] = c.input;
    s.Process(*plug);
    // What the flush sees. 1e300 is finite in double but becomes infinite here, which is why it
    // belongs with the zeroed cases.
    const float reaching = static_cast<float>(c.input + kOffset);
    const double expected = c.kept ? static_cast<double>(reaching) * a + (-kOffset) : -kOffset;
    EXPECT_EQ(Bits(s.outL[0]), Bits(expected)) << s.outL[0] << " vs " << expected;
  }
}

TEST_P(SignalPathTest, ANonFiniteInputZeroesItsLaneForOneFrameAndTheLaneRecovers)
{
  const struct
  {
    bool midSide;
    int channel;
    double value;
  } cases[] = {
    {false, 0, kNaN}, {false, 1, kInf}, {false, 0, -kInf}, {false, 1, 1e300},
    {true, 0, kNaN},  {true, 1, kInf},  {true, 1, -kNaN},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(::testing::Message() << (c.midSide ? "mid/side" : "left/right") << ", channel "
                                      << c.channel << ", " << c.value);
    auto hit = MakePlug();
    auto twin = MakePlug();
    for (TROVEK* p : {static_cast<TROVEK*>(hit.get()), static_cast<TROVEK*>(twin.get())})
    {
      SetStep(*p, kLink, 1);
      SetStep(*p, kMidSide, c.midSide ? 0 : 1);
      SetStep(*p, kLowGainLeft, 15);
      SetStep(*p, kMidGainRight, 2);
      SetStep(*p, kHighGainLeft, 19);
    }
    Stereo a(1000);
    FillSines(a, 44100.0, 500.0, 2500.0);
    // The twin shares all samples except frame 300, which is replaced in the first set only.
    Stereo b = a;
    (c.channel == 0 ? a.inL : a.inR)[300] = c.value;

    a.Process(*hit, 0, 300);
    b.Process(*twin, 0, 300);
    // Frame 300 gets a block of its own so that the twin's histories can be cleared directly after
    // it, before frame 301 uses them.
    a.Process(*hit, 300, 1);
    b.Process(*twin, 300, 1);
    // The twin took a finite sample; clearing its histories leaves it where the hit lane is.
    const bool laneHit[2] = {c.midSide || c.channel == 0, c.midSide || c.channel == 1};
    for (int lane = 0; lane < 2; ++lane)
      if (laneHit[lane])
        ClearLaneHistories(*twin, lane);

    if (c.midSide)
    {
      // Both lanes are zero, so the decoded sum and difference are zero and only the subtracted
      // offset is left.
      EXPECT_EQ(Bits(a.outL[300]), Bits(-kOffset));
      EXPECT_EQ(Bits(a.outR[300]), Bits(-kOffset));
    }
    else
    {
      EXPECT_EQ(Bits((c.channel == 0 ? a.outL : a.outR)[300]), Bits(-kOffset));
      EXPECT_EQ(Bits((c.channel == 0 ? a.outR : a.outL)[300]),
                Bits((c.channel == 0 ? b.outR : b.outL)[300]))
        << "the other lane is unaffected";
    }

    a.Process(*hit, 301, 699);
    b.Process(*twin, 301, 699);
    for (size_t i = 301; i < 1000; ++i)
    {
      // Equality by bits over the remaining frames means that the bad sample left the same state
      // as cleared histories, with smoothers and coefficients unaffected.
      ASSERT_EQ(Bits(a.outL[i]), Bits(b.outL[i])) << "left frame " << i;
      ASSERT_EQ(Bits(a.outR[i]), Bits(b.outR[i])) << "right frame " << i;
    }
    // Guards against a hollow pass: two instances that had both gone silent would also agree bit
    // for bit.
    EXPECT_GT(std::fabs(a.outL[999] - a.outL[990]) + std::fabs(a.outR[999] - a.outR[990]), 1e-3)
      << "the lanes carry the signal again";
  }
}

// =============================== Settled responses ===============================

using Complex = std::complex<double>;

// A second-order filter as a ratio of polynomials in z^-1. The coefficients are not divided by a0;
// At takes care of that through the quotient.
struct Design
{
  double b0, b1, b2, a0, a1, a2;

  // Evaluates the filter on the unit circle. Theta is the angle per sample at the filter's own
  // rate, so a band at twice the rate needs half the angle for the same frequency.
  Complex At(double theta) const
  {
    const Complex z1 = std::polar(1.0, -theta);
    const Complex z2 = z1 * z1;
    return (b0 + b1 * z1 + b2 * z2) / (a0 + a1 * z1 + a2 * z2);
  }
};

// The Audio EQ Cookbook's designs, in double.
Design Shelf(bool low, double fs, double f0, double q, double dB)
{
  // A is the square root of the linear gain, hence 40 and not 20: +6 dB gives A = 1.4125, whose
  // square 1.995 is the shelf's full gain.
  const double A = std::pow(10.0, dB / 40.0);
  const double w0 = 2.0 * kPi * f0 / fs;
  const double c = std::cos(w0);
  const double alpha = std::sin(w0) / (2.0 * q);
  const double t = 2.0 * std::sqrt(A) * alpha;
  // The high shelf differs from the low one only in the sign of the cosine terms and of the middle
  // coefficients, which this factor flips. At 0 dB A is 1 and numerator and denominator become
  // equal, so both shelves pass the signal unchanged.
  const double s = low ? 1.0 : -1.0;
  return {A * ((A + 1) - s * (A - 1) * c + t),  s * 2 * A * ((A - 1) - s * (A + 1) * c),
          A * ((A + 1) - s * (A - 1) * c - t),  (A + 1) + s * (A - 1) * c + t,
          -s * 2 * ((A - 1) + s * (A + 1) * c), (A + 1) + s * (A - 1) * c - t};
}

// At f0 the response is the ratio of alpha * A to alpha / A, which is A squared: the full gain in
// dB whatever the Q. At 0 dB it is one at all frequencies.
Design Peak(double fs, double f0, double q, double dB)
{
  const double A = std::pow(10.0, dB / 40.0);
  const double w0 = 2.0 * kPi * f0 / fs;
  const double alpha = std::sin(w0) / (2.0 * q);
  const double c = std::cos(w0);
  return {1 + alpha * A, -2 * c, 1 - alpha * A, 1 + alpha / A, -2 * c, 1 - alpha / A};
}

// The members are filled by position from braced lists, so their order is part of the test tables:
// three gains, three frequencies, then the output step.
struct LaneSteps
{
  int lowGain, midGain, highGain, lowFreq, midFreq, highFreq, output;
};

// One lane's response at hz: the low shelf at the rate; the peak at twice the rate fed each
// sample and a zero, keeping the first output of each pair, which leaves the mean of its
// response at the frequency and at the frequency plus the rate; the high shelf at twice the rate
// fed each sample twice, the same with the pair's sum and difference filters (1 +- z^-1) in front.
Complex LaneResponse(const LaneSteps& s, double rate, double hz)
{
  const double midGain = StepTables::midGainTable[s.midGain];
  // Rounded to float as the plug-in's filter setting is, then widened again, so the model uses the
  // Q that the filter really has.
  const double midQ = static_cast<float>(midGain < 0.0 ? (1.0 - midGain) * 0.25 : 0.2);
  const double shelfQ = 0.3f;
  const Design low = Shelf(true, rate, StepTables::lowFreqTable[s.lowFreq], shelfQ,
                           StepTables::gainTable[s.lowGain]);
  const Design mid = Peak(2.0 * rate, StepTables::midFreqTable[s.midFreq], midQ, midGain * 1.65);
  const Design high = Shelf(false, 2.0 * rate, StepTables::highFreqTable[s.highFreq], shelfQ,
                            StepTables::gainTable[s.highGain] / 1.1);
  // The angle at the doubled rate. The low shelf runs at the plain rate and so uses twice this
  // angle: 11025 Hz at 44100 gives pi / 4 here and pi / 2 for the shelf. Adding pi moves up by one
  // full plain rate, which gives the image that dropping each second output folds back.
  const double theta = kPi * hz / rate;
  const Complex delay = std::polar(1.0, -theta);
  const Complex lowH = low.At(2.0 * theta);
  const Complex midH = 0.5 * (mid.At(theta) + mid.At(theta + kPi));
  const Complex highH =
    0.5 * (high.At(theta) * (1.0 + delay) + high.At(theta + kPi) * (1.0 - delay));
  return lowH * midH * highH * std::pow(10.0, StepTables::gainTable[s.output] / 20.0);
}

// The complex amplitude of the whole-hertz frequency hz over one second of x from start.
Complex Bin(const std::vector<double>& x, size_t start, double rate, double hz)
{
  Complex sum = 0.0;
  // One second of samples, so a whole-hertz tone completes whole cycles and the other tones of the
  // sum cancel. A fractional frequency would leak into the result.
  const size_t n = static_cast<size_t>(rate);
  // The phase runs on the absolute index i, so bins of input and output taken from the same start
  // can be divided and the common start phase and length drop out.
  for (size_t i = start; i < start + n; ++i)
    sum += x[i] * std::polar(1.0, -2.0 * kPi * hz * static_cast<double>(i) / rate);
  return sum;
}

TEST_P(SignalPathTest, SettledResponsesMatchTheDesignedFilters)
{
  const LaneSteps flat{10, 10, 10, 0, 0, 0, 10};
  const struct
  {
    const char* what;
    LaneSteps left;
    std::vector<double> tones;
  } cases[] = {
    {"low shelf +6 dB at 40 Hz", {20, 10, 10, 0, 0, 0, 10}, {20, 40, 1000}},
    {"low shelf -6 dB at 240 Hz", {0, 10, 10, 5, 0, 0, 10}, {50, 240, 2000}},
    {"mid peak +9.9 dB at 2 kHz", {10, 20, 10, 0, 3, 0, 10}, {500, 2000, 9000}},
    {"mid cut -39.6 dB, Q 6.25, at 800 Hz", {10, 0, 10, 0, 2, 0, 10}, {700, 800, 900}},
    {"high shelf +6/1.1 dB at 4.5 kHz", {10, 10, 20, 0, 0, 0, 10}, {1000, 4500, 12000}},
    {"high shelf -6/1.1 dB at 20 kHz", {10, 10, 0, 0, 0, 5, 10}, {10000, 20000, 21000}},
    {"every band and the output", {14, 6, 17, 2, 4, 1, 4}, {100, 1000, 4000, 8000, 16000}},
    {"flat", flat, {30, 3000, 20000}},
  };
  const double rate = 44100.0;
  const int settle = 110250; // 2.5 s: the smoothers within 2e-7 of their targets
  // The settling time plus the one second that Bin measures; a shorter buffer would make Bin read
  // past the end.
  const size_t total = static_cast<size_t>(settle) + 44100;
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    auto plug = MakePlug();
    // Keeps the right lane at its default steps, so the same run also checks it against the flat
    // response.
    SetStep(*plug, kLink, 1);
    const int leftParams[7] = {kLowGainLeft, kMidGainLeft, kHighGainLeft, kLowFreqLeft,
                               kMidFreqLeft, kHighFreqLeft, kOutputLeft};
    const int steps[7] = {c.left.lowGain, c.left.midGain, c.left.highGain, c.left.lowFreq,
                          c.left.midFreq, c.left.highFreq, c.left.output};
    for (int i = 0; i < 7; ++i)
      SetStep(*plug, leftParams[i], steps[i]);

    Stereo audio(static_cast<int>(total));
    // The tones share a total amplitude of 0.6, which bounds the input whatever the number of
    // tones.
    const double amplitude = 0.6 / static_cast<double>(c.tones.size());
    for (size_t i = 0; i < total; ++i)
    {
      double x = 0.0;
      for (size_t k = 0; k < c.tones.size(); ++k)
        x += amplitude * std::sin(2.0 * kPi * c.tones[k] * static_cast<double>(i) / rate + 0.7 * k);
      audio.inL[i] = x;
      audio.inR[i] = x;
    }
    // 154350 frames make 301 full blocks of 512 and a last one of 238, hence the minimum.
    for (size_t start = 0; start < total; start += 512)
      audio.Process(*plug, static_cast<int>(start),
                    static_cast<int>(std::min<size_t>(512, total - start)));

    for (double hz : c.tones)
    {
      const Complex in = Bin(audio.inL, static_cast<size_t>(settle), rate, hz);
      // The quotient of output and input bins is the measured response, with magnitude and phase
      // in one complex number.
      const Complex left = Bin(audio.outL, static_cast<size_t>(settle), rate, hz) / in;
      const Complex right = Bin(audio.outR, static_cast<size_t>(settle), rate, hz) / in;
      const Complex expected = LaneResponse(c.left, rate, hz);
      const Complex expectedFlat = LaneResponse(flat, rate, hz);
      // Float filters with corners far below the rate lose precision at the lowest tones.
      const double dBTolerance = hz < 100.0 ? 0.02 : 0.001;
      const double phaseTolerance = hz < 100.0 ? 3e-3 : 3e-4;
      EXPECT_NEAR(20.0 * std::log10(std::abs(left)), 20.0 * std::log10(std::abs(expected)),
                  dBTolerance)
        << hz << " Hz, left";
      // The angle of the quotient is taken instead of the difference of two angles, which could
      // jump by 2 pi near the ends of the range.
      EXPECT_NEAR(std::arg(left / expected), 0.0, phaseTolerance) << hz << " Hz, left phase";
      // The distance between complex values covers gain and phase at once.
      EXPECT_NEAR(std::abs(right - expectedFlat), 0.0, 1e-4) << hz << " Hz, flat right lane";
    }
  }
}

// Checks the model and not the plug-in: at 0 dB the three designs are one, and the halved sums for
// the doubled bands must add up to one as well. A wrong factor there would otherwise show up as a
// fault of the signal path.
TEST(SignalPathModel, FlatBandsHaveUnityResponse)
{
  const LaneSteps flat{10, 10, 10, 0, 0, 0, 10};
  for (double hz : {20.0, 1000.0, 11025.0, 20000.0})
    EXPECT_NEAR(std::abs(LaneResponse(flat, 44100.0, hz) - 1.0), 0.0, 1e-12) << hz;
}

} // namespace
