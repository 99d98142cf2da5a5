/*
 * Presents one IParam to the VST 3 host: the constructor copies its description into the info
 * record once, while every later conversion asks the IParam itself. The pointer is held without
 * ownership, so the IParam has to outlive this object.
 */
#include "kit/vst3/IPlugParameter.h"

#include <cmath>
#include <cstdlib>

#include "kit/plug/IParam.h"
#include "pluginterfaces/base/ustring.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

IPlugParameter::IPlugParameter(const IParam* param, ParamID tag) : mParam(param)
{
  UString(info.title, str16BufferSize(String128)).fromAscii(param->GetNameForHost());
  UString(info.units, str16BufferSize(String128)).fromAscii(param->GetLabelForHost());
  info.id = tag;
  info.stepCount = param->GetStepCount();
  info.defaultNormalizedValue = param->GetDefaultNormalized();
  info.unitId = kRootUnitId;
  info.flags = ParameterInfo::kCanAutomate;
  valueNormalized = info.defaultNormalizedValue;
  precision = 0;
}

void IPlugParameter::toString(ParamValue normalized, String128 string) const
{
  char text[32];
  mParam->GetDisplayForHost(normalized, text, sizeof(text));
  UString(string, str16BufferSize(String128)).fromAscii(text);
}

bool IPlugParameter::fromString(const TChar* string, ParamValue& normalized) const
{
  char text[128];
  size_t n = 0;
  // A null string leaves the text empty, which strtod cannot read, so the answer is false. At most
  // 127 characters are copied, and a non-ASCII one becomes '?', which ends the number just as a
  // unit does.
  for (; string && string[n] && n + 1 < sizeof(text); ++n)
    text[n] = string[n] < 128 ? static_cast<char>(string[n]) : '?';
  text[n] = '\0';
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  // The number leads; what follows it (a unit such as "dB") is not read.
  if (end == text || std::isnan(v))
    return false;
  normalized = mParam->ToNormalized(v);
  return true;
}

ParamValue IPlugParameter::toPlain(ParamValue normalized) const
{
  return mParam->FromNormalized(normalized);
}

ParamValue IPlugParameter::toNormalized(ParamValue plain) const
{
  return mParam->ToNormalized(plain);
}
