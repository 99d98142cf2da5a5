// Measures the settled responses of TROVEK's three bands through a built bundle, which the
// project's test host loads and drives as a host does, and writes them as CSV for
// plot_response.py.
//
//   trovek_response BUNDLE OUT.csv
//
// Each case is one band's gain and frequency steps in one coding (left/right or mid/side), with
// Link off and every other control at its default; only the band's "Left" controls (the left or
// mid lane) move. A fresh instance takes the settings in its first block, then hears silence until
// the smoothers have settled, then an impulse on each input in turn, which gives the whole 2 x 2
// transfer matrix (output channel from input channel). A settled instance is linear and time
// invariant, so the matrix gives the response to any input; the program checks that on each case
// (the same impulse twice gives the same response, the response has died away within its window,
// and a sine at the band's frequency comes out as the impulse response says).
//
// One CSV row per case and frequency: the case, then the four complex transfer values at that
// frequency (out_in: ll = left output from the left input, rl = right output from the left input,
// lr, rr). Gains are given as the knob reads them (the step tables), frequencies in hertz.

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "TROVEK/StepTables.h"
#include "TROVEK/TROVEKParams.h"
#include "tests/host/BundleModule.h"
#include "tests/common/ParameterChanges.h"
#include "tests/host/PluginInstance.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using testhost::Channels;

namespace
{
using Complex = std::complex<double>;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr double kPi = 3.141592653589793;
// Silence after the settings: the smoothers' 1 Hz corner leaves e^(-2 pi 6) ~ 4e-17 of a step.
constexpr int kSettleFrames = 6 * 48000;
// Each impulse's window; the slowest band (the mid band's deepest cut) has died away well within.
constexpr int kImpulseFrames = 32768;
// The sine check: a lead-in for the transient, then one second (a whole number of cycles of every
// table frequency).
constexpr int kSineLeadIn = 24000;
constexpr int kSineFrames = 48000;
constexpr double kSineAmplitude = 0.5;

// The plotted frequencies: log-spaced from 20 Hz to 20 kHz.
constexpr int kPoints = 301;

// The gain steps of the gain sweeps, and the frequency step they are taken at.
constexpr int kShelfGainSweep[] = {0, 2, 6, 10, 14, 18, 20}; // -6 -4 -2 0 +2 +4 +6 dB
constexpr int kMidGainSweep[] = {0, 1, 3, 7, 10, 14, 18, 20}; // -24 -12 -6 -2 0 +2 +4 +6 dB
constexpr int kSweepFreqStep = 3;
// The gain steps of the frequency sweeps: the lowest and the highest.
constexpr int kFreqSweepGains[] = {0, StepTables::kGainSteps - 1};

struct Band
{
  const char* name;
  int gainParam;
  int freqParam;
  const double* gains;
  const double* freqs;
  const int* gainSweep;
  int gainSweepSize;
};

constexpr Band kBands[] = {
  {"low", kLowGainLeft, kLowFreqLeft, StepTables::gainTable, StepTables::lowFreqTable,
   kShelfGainSweep, std::size(kShelfGainSweep)},
  {"mid", kMidGainLeft, kMidFreqLeft, StepTables::midGainTable, StepTables::midFreqTable,
   kMidGainSweep, std::size(kMidGainSweep)},
  {"high", kHighGainLeft, kHighFreqLeft, StepTables::gainTable, StepTables::highFreqTable,
   kShelfGainSweep, std::size(kShelfGainSweep)},
};

struct Case
{
  int band;
  bool midSide;
  int gainStep;
  int freqStep;
};

// The four transfer values of one frequency, out_in.
struct Matrix
{
  Complex ll, rl, lr, rr;
};

std::vector<Case> Cases()
{
  std::vector<Case> cases;
  for (int band = 0; band < static_cast<int>(std::size(kBands)); ++band)
    for (bool midSide : {false, true})
    {
      auto add = [&](int gain, int freq) {
        for (const Case& c : cases)
          if (c.band == band && c.midSide == midSide && c.gainStep == gain && c.freqStep == freq)
            return;
        cases.push_back({band, midSide, gain, freq});
      };
      for (int i = 0; i < kBands[band].gainSweepSize; ++i)
        add(kBands[band].gainSweep[i], kSweepFreqStep);
      for (int g : kFreqSweepGains)
        for (int f = 0; f < StepTables::kFreqSteps; ++f)
          add(g, f);
    }
  return cases;
}

// The normalized value of a step of a parameter with steps 0 .. last.
double Normalized(int step, int last)
{
  return static_cast<double>(step) / last;
}

// Runs input through the instance in blocks, the changes going with the first block.
bool Run(testhost::PluginInstance& plug, const Channels<double>& input,
         testhost::ParameterChanges& changes, Channels<double>& output)
{
  const size_t total = input[0].size();
  output.assign(2, std::vector<double>(total));
  for (size_t start = 0; start < total; start += kBlock)
  {
    const size_t frames = std::min<size_t>(kBlock, total - start);
    Channels<double> in(2);
    for (int c = 0; c < 2; ++c)
      in[c].assign(input[c].begin() + static_cast<long>(start),
                   input[c].begin() + static_cast<long>(start + frames));
    Channels<double> out;
    if (plug.Process(in, out, start == 0 ? &changes : nullptr) != kResultOk)
      return false;
    for (int c = 0; c < 2; ++c)
      std::copy(out[c].begin(), out[c].end(), output[c].begin() + static_cast<long>(start));
  }
  return true;
}

// The transform of x[start .. start+count) at hz, with n counted from start.
Complex Transform(const std::vector<double>& x, size_t start, size_t count, double hz)
{
  const Complex step = std::polar(1.0, -2.0 * kPi * hz / kRate);
  Complex phasor = 1.0;
  Complex sum = 0.0;
  for (size_t n = 0; n < count; ++n)
  {
    sum += x[start + n] * phasor;
    phasor *= step;
    if ((n & 1023) == 1023)
      phasor /= std::abs(phasor);
  }
  return sum;
}

// One impulse response, the settled output before it taken off (the coding's offsets leave a
// constant there).
std::vector<double> Response(const std::vector<double>& out, size_t start)
{
  std::vector<double> h(out.begin() + static_cast<long>(start),
                        out.begin() + static_cast<long>(start + kImpulseFrames));
  const double baseline = out[start - 1];
  for (double& v : h)
    v -= baseline;
  return h;
}

double Peak(const std::vector<double>& h, size_t from)
{
  double peak = 0.0;
  for (size_t i = from; i < h.size(); ++i)
    peak = std::max(peak, std::fabs(h[i]));
  return peak;
}

std::string Describe(const Case& c)
{
  const Band& band = kBands[c.band];
  char text[160];
  std::snprintf(text, sizeof text, "%s band, %s, gain %g dB, %g Hz", band.name,
                c.midSide ? "mid/side" : "left/right", band.gains[c.gainStep],
                band.freqs[c.freqStep]);
  return text;
}

// Measures one case; false, with the reason on stderr, when the bundle misbehaves or the
// response is not the settled one.
bool Measure(testhost::BundleModule& module, const Case& c, const std::vector<double>& freqs,
             std::vector<Matrix>& result)
{
  const Band& band = kBands[c.band];
  std::unique_ptr<testhost::PluginInstance> plug = module.CreateInstance();
  if (!plug || plug->Initialize() != kResultOk || plug->SetUp(kRate, kBlock, kSample64) != kResultOk)
  {
    std::fprintf(stderr, "%s: the instance did not set up\n", Describe(c).c_str());
    return false;
  }
  testhost::ParameterChanges changes;
  changes.Add(kLink, 1.0)
    .Add(kMidSide, c.midSide ? 0.0 : 1.0)
    .Add(static_cast<ParamID>(band.gainParam), Normalized(c.gainStep, StepTables::kGainSteps - 1))
    .Add(static_cast<ParamID>(band.freqParam), Normalized(c.freqStep, StepTables::kFreqSteps - 1));

  // Silence, an impulse on the left, the same again, one on the right, then the sine on the left.
  const size_t impulseL = kSettleFrames;
  const size_t againL = impulseL + kImpulseFrames;
  const size_t impulseR = againL + kImpulseFrames;
  const size_t sine = impulseR + kImpulseFrames;
  const size_t total = sine + kSineLeadIn + kSineFrames;
  const double hz = band.freqs[c.freqStep];
  Channels<double> input(2, std::vector<double>(total, 0.0));
  input[0][impulseL] = 1.0;
  input[0][againL] = 1.0;
  input[1][impulseR] = 1.0;
  for (size_t i = sine; i < total; ++i)
    input[0][i] = kSineAmplitude * std::sin(2.0 * kPi * hz * static_cast<double>(i - sine) / kRate);

  Channels<double> output;
  if (!Run(*plug, input, changes, output))
  {
    std::fprintf(stderr, "%s: process did not answer kResultOk\n", Describe(c).c_str());
    return false;
  }

  const std::vector<double> ll = Response(output[0], impulseL);
  const std::vector<double> rl = Response(output[1], impulseL);
  const std::vector<double> lr = Response(output[0], impulseR);
  const std::vector<double> rr = Response(output[1], impulseR);
  const std::vector<double> llAgain = Response(output[0], againL);

  // Settled: the second impulse gives the first one's response; the window holds the whole
  // response (its last eighth is float rounding only).
  double drift = 0.0;
  for (size_t i = 0; i < ll.size(); ++i)
    drift = std::max(drift, std::fabs(ll[i] - llAgain[i]));
  const double tail = std::max({Peak(ll, kImpulseFrames * 7 / 8), Peak(rl, kImpulseFrames * 7 / 8),
                                Peak(lr, kImpulseFrames * 7 / 8), Peak(rr, kImpulseFrames * 7 / 8)});
  if (drift > 1e-6 || tail > 1e-6)
  {
    std::fprintf(stderr, "%s: not settled (the two impulses differ by %g, the tails reach %g)\n",
                 Describe(c).c_str(), drift, tail);
    return false;
  }

  // The sine at the band's frequency, against the impulse responses there.
  const size_t measured = sine + kSineLeadIn;
  const Complex in = Transform(input[0], measured, kSineFrames, hz);
  const Complex sineL = Transform(output[0], measured, kSineFrames, hz) / in;
  const Complex sineR = Transform(output[1], measured, kSineFrames, hz) / in;
  const Complex impulseAtL = Transform(ll, 0, ll.size(), hz);
  const Complex impulseAtR = Transform(rl, 0, rl.size(), hz);
  // Float filters with corners far below the rate round differently on the two signals; 1e-3 is
  // under 0.01 dB.
  const double mismatch = std::max(std::abs(sineL - impulseAtL), std::abs(sineR - impulseAtR));
  if (mismatch > 1e-3)
  {
    std::fprintf(stderr, "%s: the sine and the impulse response differ by %g\n",
                 Describe(c).c_str(), mismatch);
    return false;
  }

  result.clear();
  for (double f : freqs)
    result.push_back({Transform(ll, 0, ll.size(), f), Transform(rl, 0, rl.size(), f),
                      Transform(lr, 0, lr.size(), f), Transform(rr, 0, rr.size(), f)});
  // The moved lane at the band's frequency: the left one, or the mid one (the same signal on both
  // inputs).
  const Complex lane = c.midSide ? impulseAtL + Transform(lr, 0, lr.size(), hz) : impulseAtL;
  std::printf("%-48s %s lane %+6.2f dB at %g Hz\n", Describe(c).c_str(),
              c.midSide ? "mid" : "left", 20.0 * std::log10(std::abs(lane)), hz);
  return true;
}
} // namespace

int main(int argc, char** argv)
{
  if (argc != 3)
  {
    std::fprintf(stderr, "usage: %s BUNDLE OUT.csv\n", argv[0]);
    return 2;
  }
  std::string error;
  std::unique_ptr<testhost::BundleModule> module = testhost::BundleModule::Load(argv[1], &error);
  if (!module)
  {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 1;
  }

  std::vector<double> freqs;
  for (int i = 0; i < kPoints; ++i)
    freqs.push_back(20.0 * std::pow(1000.0, static_cast<double>(i) / (kPoints - 1)));

  FILE* csv = std::fopen(argv[2], "w");
  if (!csv)
  {
    std::perror(argv[2]);
    return 1;
  }
  std::fprintf(csv, "band,coding,gain_step,gain_db,freq_step,freq_hz,hz,"
                    "ll_re,ll_im,rl_re,rl_im,lr_re,lr_im,rr_re,rr_im\n");
  std::vector<Matrix> matrices;
  for (const Case& c : Cases())
  {
    if (!Measure(*module, c, freqs, matrices))
    {
      std::fclose(csv);
      return 1;
    }
    const Band& band = kBands[c.band];
    for (size_t i = 0; i < freqs.size(); ++i)
    {
      const Matrix& m = matrices[i];
      std::fprintf(csv, "%s,%s,%d,%g,%d,%g,%.6f,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g\n",
                   band.name, c.midSide ? "ms" : "lr", c.gainStep, band.gains[c.gainStep],
                   c.freqStep, band.freqs[c.freqStep], freqs[i], m.ll.real(), m.ll.imag(),
                   m.rl.real(), m.rl.imag(), m.lr.real(), m.lr.imag(), m.rr.real(), m.rr.imag());
    }
  }
  return std::fclose(csv) == 0 ? 0 : 1;
}
