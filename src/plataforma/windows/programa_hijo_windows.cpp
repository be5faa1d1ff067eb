#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "comun/bytes_privados.h"
#include "plataforma/aleatorio.h"
#include "plataforma/codigos.h"
#include "plataforma/programa_hijo.h"
#include "plataforma/windows/arranque_windows.h"
#include "plataforma/windows/manejador_windows.h"

namespace trovak::plataforma {

namespace {

using Reloj = std::chrono::steady_clock;

constexpr DWORD kBloque = 65536;

// Tubería de una salida del hijo: el extremo de lectura es nuestro, con E/S superpuesta (se
// espera junto al fin del hijo y a la cancelación, como con poll); el de escritura es
// heredable y pasa al hijo. Las tuberías anónimas no admiten E/S superpuesta: se usa una
// tubería con nombre único, de una sola instancia y solo local.
struct Tubo {
  Manejador lectura;
  Manejador escritura;
  Manejador evento;  // señalado cuando termina una lectura pendiente
  OVERLAPPED ov{};
  bool pendiente = false;
  explicit operator bool() const { return static_cast<bool>(lectura); }

  bool crear() {
    unsigned char azar[8];
    if (!bytesAleatorios(azar, sizeof azar)) return false;
    const std::string hex = aHex(azar, sizeof azar);
    const std::wstring nombre = L"\\\\.\\pipe\\trovak-hijo-" + std::wstring(hex.begin(), hex.end());
    lectura = Manejador(::CreateNamedPipeW(
        nombre.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, kBloque, 0,
        nullptr));
    if (!lectura) return false;
    SECURITY_ATTRIBUTES heredable{sizeof heredable, nullptr, TRUE};
    escritura =
        Manejador(::CreateFileW(nombre.c_str(), GENERIC_WRITE, 0, &heredable, OPEN_EXISTING, 0, nullptr));
    evento = Manejador(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ov.hEvent = evento.get();
    return escritura && evento;
  }

  // Pide la siguiente lectura o recoge la que terminó. Entrega cada bloque al receptor; al
  // cerrarse la tubería (o fallar) suelta el extremo de lectura.
  void avanzar(BytesPrivados& bloque, const ReceptorSalida* receptor) {
    for (;;) {
      DWORD n = 0;
      BOOL ok;
      if (pendiente) {
        ok = ::GetOverlappedResult(lectura.get(), &ov, &n, FALSE);
        if (!ok && ::GetLastError() == ERROR_IO_INCOMPLETE) return;
        pendiente = false;
      } else {
        ::ResetEvent(evento.get());
        ok = ::ReadFile(lectura.get(), bloque.data(), kBloque, &n, &ov);
        if (!ok && ::GetLastError() == ERROR_IO_PENDING) {
          pendiente = true;
          return;
        }
      }
      if (!ok) {
        cerrar();
        return;
      }
      if (n > 0 && receptor != nullptr && *receptor) (*receptor)(std::string_view(bloque.data(), n));
    }
  }

  void cerrar() {
    if (pendiente) {
      ::CancelIoEx(lectura.get(), &ov);
      DWORD n = 0;
      ::GetOverlappedResult(lectura.get(), &ov, &n, TRUE);  // el búfer no se suelta con la lectura viva
      pendiente = false;
    }
    lectura = Manejador();
  }
};

DWORD milisegundosHasta(Reloj::time_point t) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(t - Reloj::now()).count();
  return static_cast<DWORD>(std::clamp<std::int64_t>(ms, 0, 1'000'000'000));
}

}  // namespace

ResultadoHijo ejecutarHijo(const ContextoPtr& ctx, const OrdenHijo& orden, const ReceptorSalida& salida) {
  ResultadoHijo r;
  Tubo sal, err;
  if (!sal.crear() || !err.crear()) return r;
  SECURITY_ATTRIBUTES heredable{sizeof heredable, nullptr, TRUE};
  Manejador nulo(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &heredable,
                               OPEN_EXISTING, 0, nullptr));
  // El trabajo mata al hijo y a todo lo que arranque cuando se cierra su manejador: ni un
  // fallo de este proceso deja programas de la corrida sueltos.
  Manejador trabajo = crearTrabajoQueMata();
  if (!nulo || !trabajo) return r;
  // El aviso de cancelación puede llegar después de volver: el evento vive con él.
  auto aviso = std::make_shared<Manejador>(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!*aviso) return r;

  ArranqueWindows a;
  a.orden = orden;
  a.entrada = nulo.get();
  a.salida = sal.escritura.get();
  a.error = err.escritura.get();
  Manejador proceso = arrancarEnTrabajo(a, trabajo.get());
  if (!proceso) return r;
  r.Arrancado = true;
  sal.escritura = Manejador();  // solo el hijo (y lo que arranque) escribe en las tuberías
  err.escritura = Manejador();
  nulo = Manejador();

  const int idAviso = ctx->alCancelar([aviso] { ::SetEvent(aviso->get()); });
  struct QuitarAviso {
    const ContextoPtr& ctx;
    int id;
    ~QuitarAviso() { ctx->quitarAviso(id); }
  } quitar{ctx, idAviso};

  BytesPrivados bloque(kBloque), bloqueError(kBloque);
  sal.avanzar(bloque, &salida);
  err.avanzar(bloqueError, nullptr);  // la salida de error se lee para no bloquear al hijo
  bool termino = false;
  std::optional<Reloj::time_point> finEspera;  // plazo para que se cierren las tuberías
  for (;;) {
    if (!termino) termino = ::WaitForSingleObject(proceso.get(), 0) == WAIT_OBJECT_0;
    if (!termino && !r.PlazoVencido && ctx->terminado()) {
      ::TerminateJobObject(trabajo.get(), 1);
      r.PlazoVencido = true;
    }
    if (!finEspera && (termino || r.PlazoVencido)) finEspera = Reloj::now() + orden.EsperaTubos;
    const bool tubosAbiertos = sal || err;
    if (termino && !tubosAbiertos) break;
    if (finEspera && Reloj::now() >= *finEspera) {
      r.TubosForzados = tubosAbiertos;
      break;
    }

    std::array<HANDLE, 4> esperar{};
    DWORD n = 0;
    if (sal) esperar[n++] = sal.evento.get();
    if (err) esperar[n++] = err.evento.get();
    if (!termino) esperar[n++] = proceso.get();
    if (!r.PlazoVencido) esperar[n++] = aviso->get();
    DWORD espera = INFINITE;
    const auto acotar = [&espera](DWORD ms) { espera = std::min(espera, ms); };
    if (finEspera) acotar(milisegundosHasta(*finEspera));
    if (!termino && !r.PlazoVencido) {
      if (const auto resta = ctx->restante()) acotar(milisegundosHasta(Reloj::now() + *resta));
    }
    if (::WaitForMultipleObjects(n, esperar.data(), FALSE, espera) == WAIT_FAILED) {
      r.TubosForzados = true;  // no se pudo seguir esperando: la salida no cuenta como completa
      break;
    }
    if (sal) sal.avanzar(bloque, &salida);
    if (err) err.avanzar(bloqueError, nullptr);
  }
  // Nada de la corrida sobrevive a ella: se termina lo que quede en el trabajo.
  ::TerminateJobObject(trabajo.get(), 1);
  ::WaitForSingleObject(proceso.get(), INFINITE);
  DWORD codigo = 0;
  if (!r.PlazoVencido && termino && ::GetExitCodeProcess(proceso.get(), &codigo))
    r.Codigo = static_cast<int>(codigo);
  sal.cerrar();
  err.cerrar();
  borrarBytes(bloque);
  borrarBytes(bloqueError);
  return r;
}

}  // namespace trovak::plataforma
