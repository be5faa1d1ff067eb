#include "app/lector_peticion.h"

#include <algorithm>
#include <limits>
#include <string_view>

namespace trovak {

namespace http = boost::beast::http;

namespace {

std::string_view vista(boost::beast::string_view v) { return {v.data(), v.size()}; }

bool igualSinMayusculas(std::string_view a, std::string_view b) {
  return boost::beast::iequals(boost::beast::string_view(a.data(), a.size()),
                               boost::beast::string_view(b.data(), b.size()));
}

std::string_view recortar(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

LectorPeticion::LectorPeticion() {
  header_limit(kLimiteBloqueCabeceras);
  // El límite de la ruta se fija tras conocer la ruta.
  body_limit(std::numeric_limits<std::uint64_t>::max());
}

void LectorPeticion::fijarLimiteCuerpo(std::size_t limite) {
  limiteCuerpo_ = limite;
  body_limit(static_cast<std::uint64_t>(limite));
}

void LectorPeticion::on_request_impl(http::verb, boost::beast::string_view metodo,
                                     boost::beast::string_view destino, int version, ErrorAsio&) {
  pet_.Metodo = std::string(vista(metodo));
  version_ = static_cast<unsigned>(version);
  std::string_view d = vista(destino);
  for (std::string_view esquema : {"http://", "https://"}) {
    if (d.size() >= esquema.size() && igualSinMayusculas(d.substr(0, esquema.size()), esquema)) {
      d.remove_prefix(esquema.size());
      const auto fin = d.find_first_of("/?");
      std::string_view autoridad = d.substr(0, fin);
      if (const auto arroba = autoridad.rfind('@'); arroba != std::string_view::npos) {
        autoridad.remove_prefix(arroba + 1);
      }
      hostDireccion_ = std::string(autoridad);
      d = fin == std::string_view::npos ? std::string_view{} : d.substr(fin);
      break;
    }
  }
  const auto q = d.find('?');
  const std::string_view ruta = d.substr(0, q);
  pet_.Ruta.assign(ruta.empty() ? std::string_view("/") : ruta);
  if (q != std::string_view::npos) pet_.Consulta = std::string(d.substr(q + 1));
}

void LectorPeticion::on_response_impl(int, boost::beast::string_view, int, ErrorAsio& ec) {
  ec = http::error::bad_version;  // solo se leen peticiones
}

void LectorPeticion::on_field_impl(http::field campo, boost::beast::string_view nombre,
                                   boost::beast::string_view valor, ErrorAsio& ec) {
  if (++campos_ > kMaxCamposCabecera || nombre.size() + valor.size() > kLimiteLineaCabecera) {
    ec = http::error::header_limit;
    return;
  }
  // Los trailers de un cuerpo por trozos se cuentan pero no llegan a la petición.
  if (is_header_done()) return;
  std::string_view v = vista(valor);
  if (campo == http::field::host) {
    ++hosts_;
    if (hostDireccion_) v = *hostDireccion_;
  } else if (campo == http::field::transfer_encoding) {
    ++transferencias_;
    transferencia_ = std::string(recortar(v));
  } else if (campo == http::field::expect) {
    continuar_ = igualSinMayusculas(recortar(v), "100-continue");
  }
  pet_.Cabeceras.emplace_back(std::string(vista(nombre)), std::string(v));
}

void LectorPeticion::on_header_impl(ErrorAsio&) {
  if (hostDireccion_ && hosts_ == 0) pet_.Cabeceras.emplace_back("Host", *hostDireccion_);
}

void LectorPeticion::on_body_init_impl(const boost::optional<std::uint64_t>&, ErrorAsio&) {}

std::size_t LectorPeticion::on_body_impl(boost::beast::string_view trozo, ErrorAsio&) {
  // Se reserva al llegar el primer byte, no al anunciarlo: un largo declarado no ocupa memoria.
  if (pet_.Cuerpo.empty()) {
    if (const auto largo = content_length()) {
      pet_.Cuerpo.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*largo, limiteCuerpo_)));
    }
  }
  pet_.Cuerpo.append(trozo.data(), trozo.size());
  return trozo.size();
}

std::size_t LectorPeticion::on_chunk_body_impl(std::uint64_t, boost::beast::string_view trozo, ErrorAsio&) {
  pet_.Cuerpo.append(trozo.data(), trozo.size());
  return trozo.size();
}

}  // namespace trovak
