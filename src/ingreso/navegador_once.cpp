#include "ingreso/navegador_once.h"

#include <exception>
#include <thread>

#include "comun/registro.h"
#include "ingreso/paquete_once.h"
#include "plataforma/carpetas.h"
#include "plataforma/navegador_privado.h"
#include "plataforma/programa_hijo.h"

namespace trovak {

namespace fs = std::filesystem;

namespace {

// Por qué no se aceptó la salida del navegador (solo para el registro).
std::string motivo(const plataforma::ResultadoHijo& h, bool exceso) {
  if (!h.arrancado) return "no arrancó";
  if (h.plazoVencido) return "se cerró al vencer el plazo";
  if (h.tubosForzados) return "sus procesos dejaron la salida abierta tras terminar";
  if (exceso) return "imprimió más de 8 MiB";
  if (h.codigo) return "terminó con el código " + std::to_string(*h.codigo);
  return "terminó por una señal";
}

// Extrae el paquete, arranca el navegador y recoge su salida en `r`.
void lanzar(const ContextoPtr& ctx, const std::string& sesion, const std::string& enlace,
            const OpcionesNavegadorOnce& o, const fs::path& carpeta, SalidaRunnerOnce& r) {
  if (extraerPayloadOnce(o.paquete, carpeta)) {
    registrar("navegador privado: el paquete no es válido");
    r.error = Error{std::string(kErrPrepararOnce)};
    return;
  }
  plataforma::OrdenHijo orden;
  orden.programa = carpeta / std::string(archivosNavegadorOnce().front());
  // El perfil aún no existe: el navegador lo crea y guarda en él sus datos web.
  orden.argumentos = {"--sesion", sesion, "--enlace", enlace, "--profile", (carpeta / "profile").string()};
  orden.carpeta = carpeta;
  orden.entorno = plataforma::entornoNavegador(carpeta, plataforma::variableEntorno);
  orden.esperaTubos = o.esperaTubos;
  salidaOnceLimitada sumidero;
  const plataforma::ResultadoHijo h =
      plataforma::ejecutarHijo(ctx, orden, [&sumidero](std::string_view b) { sumidero.escribir(b); });
  if (h.exito() && !sumidero.exceso) {
    r.resultado.Datos = std::move(sumidero.buf);
    return;
  }
  registrar("navegador privado: " + motivo(h, sumidero.exceso));
  borrarBytes(sumidero.buf);
  r.error = Error{std::string(kErrCompletarOnce)};
}

// Hasta `intentos` borrados con una pausa tras cada fallo salvo el último. true si se retiró.
bool limpiar(const fs::path& carpeta, const OpcionesNavegadorOnce& o) {
  for (int intento = 1; intento <= o.intentosLimpieza; ++intento) {
    if (o.borrar ? o.borrar(carpeta) : plataforma::borrarArbol(carpeta)) return true;
    if (intento < o.intentosLimpieza) std::this_thread::sleep_for(o.pausaLimpieza);
  }
  registrar("navegador privado: no se pudo retirar su carpeta temporal");
  return false;
}

}  // namespace

std::size_t salidaOnceLimitada::escribir(std::string_view bloque) {
  const std::size_t hueco = kMaxSalidaOnce - std::min(buf.size(), kMaxSalidaOnce);
  if (bloque.size() > hueco) exceso = true;
  const std::string_view cabe = bloque.substr(0, hueco);
  buf.insert(buf.end(), cabe.begin(), cabe.end());
  return bloque.size();
}

SalidaRunnerOnce ejecutarNavegadorOnce(const ContextoPtr& ctx, const std::string& sesion,
                                       const std::string& enlace, const OpcionesNavegadorOnce& o) {
  SalidaRunnerOnce r;
  const fs::path base = o.carpetaBase.empty() ? plataforma::carpetaTemporal() : o.carpetaBase;
  const auto carpeta = plataforma::crearCarpetaUnica(base, kPrefijoCarpetaOnce);
  if (!carpeta) {
    registrar("navegador privado: no se pudo crear su carpeta temporal");
    r.error = Error{std::string(kErrPrepararOnce)};
    return r;
  }
  // Pase lo que pase dentro, la carpeta se retira antes de volver.
  try {
    lanzar(ctx, sesion, enlace, o, *carpeta, r);
  } catch (const std::exception& e) {
    registrar(std::string("navegador privado: fallo interno: ") + e.what());
    borrarBytes(r.resultado.Datos);
    r.resultado.Datos.clear();
    r.error = Error{std::string(kErrCompletarOnce)};
  }
  r.resultado.LimpiezaPendiente = !limpiar(*carpeta, o);
  return r;
}

}  // namespace trovak
