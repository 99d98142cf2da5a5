#pragma once

// What the platform hands a new plug-in instance. On this platform it carries nothing.
struct IPlugInstanceInfo
{
};
