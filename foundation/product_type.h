// The components of the product as its settings know them: each selects a
// registry sub-key below the product key and an install folder below the
// install root (MultiInst::GetRegKey, GetProductInstallDir). The values are
// the product's own; the gaps are unused.
#pragma once

enum class ProductType : int {
  kMainProduct = 0,         // the product key itself; folder "Data"
  kApplication = 1,         // the engine and the store: "Pellora", folder "Application"
  kBox = 2,                 // the box product: a key and a root of its own
  kImage = 3,               // the engine's disk images: "Image"
  kZlbxRuntime = 4,         // "ZlbxRuntime"
  kMvGamer = 5,             // "MvGamer", folder "MVGamer"
  kXvApplet = 6,            // "XVApplet"
  kHybridCloudRuntime = 7,  // "HybridCloudRuntime", folder "XPCLaunch"
  kVnoEngine = 12,          // "VnoEngine"
  kKnowledgebase = 13,      // "Knowledgebase"
  kAiQuorlin = 201,         // "AiQuorlin"
};
