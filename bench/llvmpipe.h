// The llvmpipe contender: the demo scene (or a model) drawn through OSMesa with our own matrices, texture
// pixels and triangle order, run in a child process so that every run gets a fresh driver
// with its own LP_NUM_THREADS.
#pragma once

#include "engine/view.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bench {

struct TLlvmpipeJob {
    int32_t Width = 0, Height = 0;
    std::vector<uint32_t> Ticks;
    int32_t Reps = 1;
    std::string TextureDir;
    std::string Scene;           // when set: this model in place of the demo scene
    std::optional<engine::TView> View;  // when set: the view the orbit starts from
    std::string Snapshot;        // when set: write the frame at SnapshotTick to this PNG file
    uint32_t SnapshotTick = 0;
};

// Child side: renders Job.Reps sweeps over Job.Ticks and prints to standard output
//   renderer <GL_RENDERER string>
//   workers <llvmpipe rasterizer threads seen in this process>
//   seconds <wall time of one sweep>          (once per repetition)
// or "error <message>". Returns the process exit status.
int RunLlvmpipeChild(const TLlvmpipeJob& Job);

} // namespace bench
