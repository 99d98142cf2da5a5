#pragma once

#include "public.sdk/source/vst/vstparameters.h"

class IParam;

// A plug-in parameter as the VST 3 host sees it: identifier = index, the IParam's name and unit
// label, step count max - min, precision 0, root unit. Its conversions are the IParam's, so the
// host, the editor and the wrapper agree on every step.
class IPlugParameter : public Steinberg::Vst::Parameter
{
public:
  IPlugParameter(const IParam* param, Steinberg::Vst::ParamID tag);

  // Text of normalized n: the plain value cut toward zero, "%d". The unit travels separately.
  void toString(Steinberg::Vst::ParamValue normalized,
                Steinberg::Vst::String128 string) const override;
  // The leading decimal number (a unit after it is not read), clamped to the range, in
  // normalized form. False when the text starts with no number.
  bool fromString(const Steinberg::Vst::TChar* string,
                  Steinberg::Vst::ParamValue& normalized) const override;
  Steinberg::Vst::ParamValue toPlain(Steinberg::Vst::ParamValue normalized) const override;
  Steinberg::Vst::ParamValue toNormalized(Steinberg::Vst::ParamValue plain) const override;

  OBJ_METHODS(IPlugParameter, Parameter)

private:
  const IParam* mParam;
};
