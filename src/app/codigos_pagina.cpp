#include "app/codigos_pagina.h"

#include "app/guardia.h"
#include "plataforma/codigos.h"

namespace trovak {

namespace {

// Cada ventana abierta o segundo arranque emite uno; se recuerdan los últimos para que sus
// ventanas puedan recargar la página.
constexpr std::size_t kMaxRecordados = 64;

}  // namespace

CodigosPagina::CodigosPagina(std::chrono::milliseconds vida, Reloj reloj)
    : vida_(vida), reloj_(std::move(reloj)) {}

std::string CodigosPagina::emitir() {
  Emitido e{hexAleatorio(16), reloj_() + vida_, false};
  std::string codigo = e.codigo;
  Cerrojo l(mu_);
  emitidos_.push_back(std::move(e));
  if (emitidos_.size() > kMaxRecordados) emitidos_.pop_front();
  return codigo;
}

// Recorre todos los emitidos comparando en tiempo constante: el tiempo no dice cuál se
// parece más.
CodigosPagina::Emitido* CodigosPagina::buscar(std::string_view codigo) {
  Emitido* hallado = nullptr;
  for (auto& e : emitidos_) {
    if (compararConstante(e.codigo, codigo)) hallado = &e;
  }
  return hallado;
}

const CodigosPagina::Emitido* CodigosPagina::buscar(std::string_view codigo) const {
  return const_cast<CodigosPagina*>(this)->buscar(codigo);
}

bool CodigosPagina::canjeable(std::string_view codigo) const {
  Cerrojo l(mu_);
  const Emitido* e = buscar(codigo);
  return e != nullptr && !e->canjeado && reloj_() <= e->vence;
}

bool CodigosPagina::canjear(std::string_view codigo) {
  Cerrojo l(mu_);
  Emitido* e = buscar(codigo);
  if (e == nullptr || e->canjeado || reloj_() > e->vence) return false;
  e->canjeado = true;
  return true;
}

bool CodigosPagina::abrePagina(std::string_view codigo) const {
  Cerrojo l(mu_);
  const Emitido* e = buscar(codigo);
  return e != nullptr && (e->canjeado || reloj_() <= e->vence);
}

}  // namespace trovak
