// kestrin's one zone wrapper and the SDK log callbacks it hands out.
#pragma once

#include "common/zone/ZoneWrapper.h"

extern ZoneWrapper g_zone_wrapper;

void OnZoneSdkLog(Kavmo::SdkLogLevel level, const wchar_t* text);
void OnOptivoLog(Kavmo::SdkLogLevel level, const wchar_t* text);
