// A program's bundle information carried inside its executable, for programs that live in another
// bundle's folder (Pinhost sits in the core's resources) and so have no Info.plist of their own.
//
// The program writes, once, at namespace scope:
//     QUOR_EMBED_BUNDLE_INFO("com.example.tool", "Tool")
// which puts a small XML property list into the ELF section ".quor_bundle_info". `Bundle`'s main
// bundle reads it from the running executable and lets its entries stand over those of the
// Info.plist of the folder.
#pragma once

#include "platform/runtime/Value.h"

#include <optional>
#include <string>

#define QUOR_EMBED_BUNDLE_INFO(identifier, name)                                                                       \
    extern "C" __attribute__((section(".quor_bundle_info"), used)) const char quorEmbeddedBundleInfo[]                 \
        = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"                                    \
          "<key>CFBundleIdentifier</key><string>" identifier "</string>"                                               \
          "<key>CFBundleName</key><string>" name "</string>"                                                           \
          "<key>CFBundleExecutable</key><string>" name "</string></dict></plist>";

namespace plat {

// The dictionary in the ".quor_bundle_info" section of the ELF file at `path`; nothing when the
// file is no 64-bit ELF file, has no such section, or the section holds no dictionary. Reads at
// most the headers and 64 KiB of the section.
std::optional<Dictionary> embeddedBundleInfoOfExecutable(const std::string& path);

} // namespace plat
