// Datos de los bancos de la familia de vistas: un informe grande y repetible.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "comun/tiempo.h"
#include "ingreso/reporte_vistas.h"

namespace trovak::banco {

// Generador congruencial: los mismos datos en cada ejecución.
class Azar {
 public:
  // The unsigned product wraps modulo 2^64, which is the generator's modulus. The shift drops the
  // 11 low bits, the least random ones, and leaves 53, which a double holds exactly.
  std::uint64_t siguiente() {
    estado_ = estado_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return estado_ >> 11;
  }
  // Dividing by 2^53 gives a fraction from 0 up to but not including 1; a fraction of 0.5 between
  // 100 and 900 gives 500.
  double entre(double a, double b) {
    return a + (b - a) * static_cast<double>(siguiente()) / static_cast<double>(1ULL << 53);
  }

 private:
  // With a fixed seed each new Azar repeats the same sequence, so adding or moving a draw changes
  // the values drawn after it.
  std::uint64_t estado_ = 7;
};

inline const Tiempo kInicioVistas =
    Tiempo::desdeNanos(1741082400LL * 1'000'000'000LL);  // 2025-03-04T10:00:00Z

// Informe de 3900 peticiones y 100 navegaciones en media hora, con valores repetibles.
inline ReporteVistasV21 informeVistas() {
  Azar azar;
  ReporteVistasV21 r;
  r.Esquema = kEsquemaVistas;
  r.Sesion = "0123456789abcdef01234567";
  r.Corrida = "89abcdef0123456789abcdef";
  r.InicioUTC = kInicioVistas;
  r.FinUTC = kInicioVistas.mas(1'800'000'000'000);
  r.Estado = "vencido";
  r.EnlaceDeclarado = "wifi";
  r.ConsentimientoExportacion = true;
  r.ExportadoUTC = r.FinUTC.mas(5'000'000'000);
  r.PedidosIncompletos = 3;
  for (int i = 0; i < 3900; ++i) {
    PeticionVistaV21 p;
    const bool trabajo = i % 3 == 0;
    const auto& vista = vistasTrabajoV21[static_cast<std::size_t>(i) % vistasTrabajoV21.size()];
    p.Paso = trabajo ? vista : pasosV21[static_cast<std::size_t>(i) % pasosV21.size()];
    p.Vista = trabajo ? vista : vistasV21[static_cast<std::size_t>(i) % vistasV21.size()];
    // The index is 0 exactly when `trabajo` is true, so work requests all carry the first method.
    p.Metodo = metodoVistasV21[static_cast<std::size_t>(i) % 3];
    p.Tipo = i % 2 ? "xmlhttprequest" : "main_frame";
    // Starts are unsorted, on a whole millisecond plus 123 µs and below 1700 s; with durations up
    // to 4 s, all requests end inside the 1800 s run.
    p.InicioUTC =
        kInicioVistas.mas(static_cast<std::int64_t>(azar.entre(0, 1'700'000)) * 1'000'000 + 123'000);
    const double dur = azar.entre(5, 4000);
    // The interval is 1 ms longer than DuracionMs: 5 ms gives 6'000'000 ns.
    p.FinUTC = p.InicioUTC.mas(static_cast<std::int64_t>(dur * 1e6) + 1'000'000);
    p.DuracionMs = dur;
    p.PrimeraRespuestaMs = dur * 0.6;
    p.HTTPStatus = i % 50 == 0 ? 503 : 200;
    r.Peticiones.push_back(std::move(p));
  }
  for (int i = 0; i < 100; ++i) {
    NavegacionV21 n;
    n.Vista = vistasV21[static_cast<std::size_t>(i) % vistasV21.size()];
    // A 9 s navigation every 17 s, so none overlap; the last runs from 1683.25 s to 1692.25 s.
    n.InicioUTC = kInicioVistas.mas(static_cast<std::int64_t>(i) * 17'000'000'000 + 250'000'000);
    n.FinUTC = n.InicioUTC.mas(9'000'000'000);
    n.DNSMs = azar.entre(0, 40);
    n.TCPMs = azar.entre(0, 60);
    n.TLSMs = azar.entre(0, 90);
    n.TTFBMs = azar.entre(100, 900);
    n.DOMMs = *n.TTFBMs + azar.entre(100, 1500);
    n.LoadMs = *n.DOMMs + azar.entre(10, 800);
    n.QuietudMs = 500;
    n.Recursos = 120;
    n.RecursosEstadoObservable = 100;
    n.HTTPErroresRecursos = 1;
    n.BytesTransferidos = 2'500'000;
    n.BytesCodificados = 2'000'000;
    n.RecursoMasLentoTipo = "script";
    n.RecursoMasLentoMs = azar.entre(50, 900);
    n.AjaxRecursos = 8;
    n.AjaxMaxMs = azar.entre(20, 800);
    n.ServerTimingMs = azar.entre(10, 300);
    n.ServerTimingTipo = i % 2 ? "app" : "total";
    r.Navegaciones.push_back(std::move(n));
  }
  return r;
}

}  // namespace trovak::banco
