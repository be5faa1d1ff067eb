// Resolución IPv4 con el resolutor del sistema (GetAddrInfoW) acotada por el contexto.
//
// GetAddrInfoW no se puede interrumpir: corre en un hilo propio que deja su resultado en un
// estado compartido, y quien pregunta deja de esperar en el plazo o al cancelarse. El hilo
// termina solo cuando el resolutor vuelve (por sus propios tiempos de espera); para que un
// resolutor colgado no acumule hilos, como mucho hay kMaxPendientes a la vez.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "plataforma/red.h"
#include "plataforma/windows/texto_windows.h"
#include "plataforma/windows/winsock_windows.h"

namespace trovak::plataforma {

namespace {

constexpr int kMaxPendientes = 8;
std::atomic<int> pendientes{0};

struct Consulta {
  std::mutex m;
  std::condition_variable listo;
  bool terminada = false;
  bool avisado = false;  // el contexto se canceló
  std::optional<std::vector<DireccionIP>> direcciones;
};

std::optional<std::vector<DireccionIP>> consultar(const std::wstring& host) {
  ADDRINFOW pistas{};
  pistas.ai_family = AF_INET;
  pistas.ai_socktype = SOCK_STREAM;  // una entrada por dirección
  ADDRINFOW* lista = nullptr;
  if (::GetAddrInfoW(host.c_str(), nullptr, &pistas, &lista) != 0) return std::nullopt;
  std::unique_ptr<ADDRINFOW, decltype(&::FreeAddrInfoW)> guardia(lista, &::FreeAddrInfoW);
  std::vector<DireccionIP> dirs;
  for (const ADDRINFOW* a = lista; a; a = a->ai_next) {
    if (a->ai_family != AF_INET || a->ai_addrlen < sizeof(sockaddr_in)) continue;
    const auto* sin = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
    const auto* b = reinterpret_cast<const std::uint8_t*>(&sin->sin_addr);
    dirs.emplace_back(b, b + 4);
  }
  return dirs;
}

}  // namespace

std::optional<std::vector<DireccionIP>> resolverIPv4(const ContextoPtr& ctx, std::string_view host) {
  const auto ancho = anchoDesdeUtf8(host);
  if (host.empty() || !ancho || ctx->terminado() || !iniciarWinsock()) return std::nullopt;
  if (pendientes.fetch_add(1) >= kMaxPendientes) {
    pendientes.fetch_sub(1);
    return std::nullopt;
  }
  auto consulta = std::make_shared<Consulta>();
  try {
    std::thread([consulta, nombre = *ancho] {
      auto r = consultar(nombre);
      {
        std::lock_guard<std::mutex> l(consulta->m);
        consulta->direcciones = std::move(r);
        consulta->terminada = true;
      }
      consulta->listo.notify_all();
      pendientes.fetch_sub(1);
    }).detach();
  } catch (...) {
    pendientes.fetch_sub(1);
    return std::nullopt;
  }

  const int aviso = ctx->alCancelar([consulta] {
    {
      std::lock_guard<std::mutex> l(consulta->m);
      consulta->avisado = true;
    }
    consulta->listo.notify_all();
  });
  std::optional<std::vector<DireccionIP>> resultado;
  {
    std::unique_lock<std::mutex> l(consulta->m);
    const auto hecho = [&] { return consulta->terminada || consulta->avisado; };
    if (const auto plazo = ctx->plazo()) {
      consulta->listo.wait_until(l, *plazo, hecho);
    } else {
      consulta->listo.wait(l, hecho);
    }
    if (consulta->terminada && !consulta->avisado) resultado = consulta->direcciones;
  }
  ctx->quitarAviso(aviso);
  if (ctx->terminado()) return std::nullopt;
  return resultado;
}

}  // namespace trovak::plataforma
