// Registration of the audio unit components that ship as component bundles inside the running
// program, for this process only, replacing any component already registered under the same
// description. Two folders are searched: the main bundle's plug-ins folder and "PlugIns" inside
// its resources. A bundle's Info.plist names its entry function and its descriptions
// (plat::readComponentBundleInfo). Answers 0, or -114.
#pragma once

#include "platform/audio/AudioFormats.h"

#include <cstdint>
#include <string>

using plat::OSStatus;

// `mask` selects the descriptions registered: 0xFFFFFFFF all, else all when it has the bit 2 set
// and none otherwise; 0 stands for 2. An empty entry name takes every bundle.
OSStatus AURegisterComponentNamedAtURLWithVersion(
    const std::string& folder, uint32_t mask, const std::string& entryName);
OSStatus AURegisterComponentNamedAtURL(const std::string& folder, const std::string& entryName);
OSStatus AURegisterComponentNamedWithVersion(uint32_t mask, const std::string& entryName);
OSStatus AURegisterComponentNamed(const std::string& entryName);
OSStatus AUUnregisterComponentsAtURL(const std::string& folder);
OSStatus AUUnregisterCustomComponents();

// The two folders of the main bundle as it is now: its plug-ins folder ("Contents/PlugIns" of an
// application) and "PlugIns" inside its resources.
std::string AUBuiltInPlugInsFolder();
std::string AUCustomPlugInsFolder();
