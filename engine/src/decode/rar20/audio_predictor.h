// The multimedia mode of the RAR 2.0 codec: each channel's bytes are predicted from its last bytes
// and the delta of the channel before it; the stream codes only the prediction error. The predictor
// adapts its five weights every 32 bytes towards the one that would have erred least.
#ifndef ORVELLE_ENGINE_DECODE_RAR20_AUDIO_PREDICTOR_H
#define ORVELLE_ENGINE_DECODE_RAR20_AUDIO_PREDICTOR_H

#include <array>
#include <cstdint>

namespace orvelle::engine {

class AudioPredictor {
 public:
  // The byte that the coded error `code` (0..255) stands for. `neighbour_delta` is the delta of the
  // channel decoded just before, shared by all channels; it becomes this channel's delta.
  uint8_t Decode(unsigned code, int& neighbour_delta);

 private:
  std::array<int, 5> weights_{};  // for delta1..delta4 and the neighbour's delta
  std::array<int, 4> deltas_{};   // delta1 (the last), delta2 (its change), then older ones
  std::array<uint32_t, 11> errors_{};
  int last_delta_ = 0;
  int last_byte_ = 0;
  uint32_t count_ = 0;
};

}  // namespace orvelle::engine

#endif
