/*
 * Cuts a byte stream at each NUL and keeps the unfinished tail: after "ab\0c", "ab" is ready and
 * "c" waits.
 */
#include "transporte.h"

namespace trovak::browser22::cdp {

bool DivisorMensajes::agregar(std::string_view bytes) {
  if (roto_) return false;
  while (!bytes.empty()) {
    const auto fin = bytes.find('\0');
    const auto parte = bytes.substr(0, fin);
    // Checked before appending, so the partial message stays within the limit; messages already
    // completed can still be taken.
    if (parcial_.size() + parte.size() > kMaxMensaje) {
      roto_ = true;
      parcial_.clear();
      return false;
    }
    parcial_.append(parte);
    if (fin == std::string_view::npos) break;
    listos_.push_back(std::move(parcial_));
    parcial_.clear();
    bytes.remove_prefix(fin + 1);
  }
  return true;
}

std::optional<std::string> DivisorMensajes::siguiente() {
  if (listos_.empty()) return std::nullopt;
  std::string m = std::move(listos_.front());
  listos_.pop_front();
  return m;
}

}  // namespace trovak::browser22::cdp
