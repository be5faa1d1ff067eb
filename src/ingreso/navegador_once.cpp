#include "ingreso/navegador_once.h"

#include <algorithm>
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
  if (!h.Arrancado) return "no arrancó";
  if (h.PlazoVencido) return "se cerró al vencer el plazo";
  if (h.TubosForzados) return "sus procesos dejaron la salida abierta tras terminar";
  if (exceso) return "imprimió más de 8 MiB";
  if (h.Codigo) return "terminó con el código " + std::to_string(*h.Codigo);
  return "terminó por una señal";
}

// Extrae el paquete, arranca el navegador y recoge su salida en `r`.
void lanzar(const ContextoPtr& ctx, const std::string& sesion, const std::string& enlace,
            const OpcionesNavegadorIngreso& o, const fs::path& carpeta, SalidaNavegador& r) {
  if (!extraerPayloadOnce(o.Paquete, carpeta)) {
    registrar("navegador privado: el paquete no es válido");
    r.Error = Error{std::string(kErrPrepararIngreso)};
    return;
  }
  plataforma::OrdenHijo orden;
  orden.Programa = carpeta / std::string(archivosNavegadorOnce().front());
  // El perfil aún no existe: el navegador lo crea y guarda en él sus datos web.
  orden.Argumentos = {"--sesion", sesion, "--enlace", enlace, "--profile", (carpeta / "profile").string()};
  orden.Carpeta = carpeta;
  orden.Entorno = plataforma::entornoNavegador(carpeta, plataforma::variableEntorno);
  // Los de las pruebas no repiten una variable que el entorno cerrado ya lleva.
  for (const std::string& v : entornoDePruebasNavegador()) {
    const std::string nombre = v.substr(0, v.find('=') + 1);
    const bool ya = std::any_of(orden.Entorno.begin(), orden.Entorno.end(),
                                [&nombre](const std::string& e) { return e.rfind(nombre, 0) == 0; });
    if (!ya) orden.Entorno.push_back(v);
  }
  orden.EsperaTubos = o.EsperaTubos;
  salidaOnceLimitada sumidero;
  const plataforma::ResultadoHijo h =
      plataforma::ejecutarHijo(ctx, orden, [&sumidero](std::string_view b) { sumidero.escribir(b); });
  if (h.exito() && !sumidero.exceso) {
    r.Resultado.Datos = std::move(sumidero.buf);
    return;
  }
  registrar("navegador privado: " + motivo(h, sumidero.exceso));
  borrarBytes(sumidero.buf);
  r.Error = Error{std::string(kErrCompletarIngreso)};
}

// Hasta `intentos` borrados con una pausa tras cada uno que falla, también el último (la
// limpieza que no lo logra dura entonces unos cinco segundos). true si se retiró.
bool limpiar(const fs::path& carpeta, const OpcionesNavegadorIngreso& o) {
  for (int intento = 1; intento <= o.IntentosLimpieza; ++intento) {
    if (o.Borrar ? o.Borrar(carpeta) : plataforma::borrarArbol(carpeta)) return true;
    if (o.Esperar) {
      o.Esperar(o.PausaLimpieza);
    } else {
      std::this_thread::sleep_for(o.PausaLimpieza);
    }
  }
  registrar("navegador privado: no se pudo retirar su carpeta temporal");
  return false;
}

}  // namespace

std::size_t salidaOnceLimitada::escribir(std::string_view bloque) {
  const std::size_t hueco = kMaxSalidaIngreso - std::min(buf.size(), kMaxSalidaIngreso);
  if (bloque.size() > hueco) exceso = true;
  const std::string_view cabe = bloque.substr(0, hueco);
  buf.insert(buf.end(), cabe.begin(), cabe.end());
  return bloque.size();
}

SalidaNavegador ejecutarNavegadorOnce(const ContextoPtr& ctx, const std::string& sesion,
                                      const std::string& enlace, const OpcionesNavegadorIngreso& o) {
  SalidaNavegador r;
  const fs::path base = o.CarpetaBase.empty() ? plataforma::carpetaTemporal() : o.CarpetaBase;
  const auto carpeta = plataforma::crearCarpetaUnica(base, kPrefijoCarpetaIngreso);
  if (!carpeta) {
    registrar("navegador privado: no se pudo crear su carpeta temporal");
    r.Error = Error{std::string(kErrPrepararIngreso)};
    return r;
  }
  // Pase lo que pase dentro, la carpeta se retira antes de volver.
  try {
    lanzar(ctx, sesion, enlace, o, *carpeta, r);
  } catch (const std::exception& e) {
    registrar(std::string("navegador privado: fallo interno: ") + e.what());
    borrarBytes(r.Resultado.Datos);
    r.Resultado.Datos.clear();
    r.Error = Error{std::string(kErrCompletarIngreso)};
  }
  r.Resultado.LimpiezaPendiente = !limpiar(*carpeta, o);
  return r;
}

}  // namespace trovak
