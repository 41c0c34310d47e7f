/*
 * Turns each coded error back into a byte with a per-channel adaptive linear predictor, retuning
 * one weight every 32 calls.
 */
#include "audio_predictor.h"

#include <cstdlib>

namespace orvelle::engine {

// The prediction is one eighth of 8 times the last byte plus the weighted deltas, masked to a
// byte, and the code is subtracted from it. errors_[0] scores leaving the weights alone, odd slots
// score subtracting a term, and even slots score adding it. On every 32nd byte the best score
// moves its weight by one within -17 to 16.
uint8_t AudioPredictor::Decode(unsigned code, int& neighbour_delta) {
  ++count_;
  deltas_[3] = deltas_[2];
  deltas_[2] = deltas_[1];
  deltas_[1] = last_delta_ - deltas_[0];
  deltas_[0] = last_delta_;

  int sum = 8 * last_byte_ + weights_[4] * neighbour_delta;
  for (int i = 0; i < 4; ++i) sum += weights_[i] * deltas_[i];
  const int predicted = (sum >> 3) & 0xFF;
  const int byte = (predicted - static_cast<int>(code)) & 0xFF;

  // How far each single-term correction would have been from the real error, summed over 32 bytes.
  const int error = static_cast<int>(static_cast<int8_t>(static_cast<uint8_t>(code))) * 8;
  errors_[0] += std::abs(error);
  for (int i = 0; i < 4; ++i) {
    errors_[1 + 2 * i] += std::abs(error - deltas_[i]);
    errors_[2 + 2 * i] += std::abs(error + deltas_[i]);
  }
  errors_[9] += std::abs(error - neighbour_delta);
  errors_[10] += std::abs(error + neighbour_delta);

  last_delta_ = static_cast<int8_t>(static_cast<uint8_t>(byte - last_byte_));
  neighbour_delta = last_delta_;
  last_byte_ = byte;

  if ((count_ & 0x1F) == 0) {
    size_t best = 0;
    for (size_t i = 1; i < errors_.size(); ++i) {
      if (errors_[i] < errors_[best]) best = i;
    }
    errors_.fill(0);
    if (best != 0) {
      int& weight = weights_[(best - 1) / 2];
      if (best % 2 == 1) {
        if (weight >= -16) --weight;
      } else {
        if (weight < 16) ++weight;
      }
    }
  }
  return static_cast<uint8_t>(byte);
}

}  // namespace orvelle::engine
