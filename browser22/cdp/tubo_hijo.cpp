/*
 * Carries NUL-terminated messages over a child's pipe, reading more bytes only when no complete
 * message is waiting.
 */
#include "tubo_hijo.h"

#include <string>

namespace trovak::browser22::cdp {

bool TuboHijo::enviar(std::string_view mensaje) {
  std::string conFin(mensaje);
  conFin.push_back('\0');
  return hijo_->escribir(conFin);
}

Recepcion TuboHijo::recibir(std::chrono::milliseconds plazo) {
  const auto limite = std::chrono::steady_clock::now() + plazo;
  while (true) {
    if (auto m = divisor_.siguiente()) return {Recepcion::Estado::mensaje, std::move(*m)};
    // Checked after the queue, so messages that arrived before the close are still delivered.
    if (fin_) return {Recepcion::Estado::fin, {}};
    const auto queda =
        std::chrono::duration_cast<std::chrono::milliseconds>(limite - std::chrono::steady_clock::now());
    // The remainder is truncated to whole milliseconds, so a limit of 0 normally gives 0, not a
    // negative value, and still allows one read.
    if (queda.count() < 0) return {Recepcion::Estado::plazo, {}};
    auto lectura = hijo_->leer(queda);
    switch (lectura.estado) {
      case plataforma::LecturaTubo::Estado::datos:
        if (!divisor_.agregar(lectura.bytes)) fin_ = true;
        break;
      case plataforma::LecturaTubo::Estado::plazo:
        return {Recepcion::Estado::plazo, {}};
      case plataforma::LecturaTubo::Estado::fin:
        fin_ = true;
        break;
    }
  }
}

}  // namespace trovak::browser22::cdp
