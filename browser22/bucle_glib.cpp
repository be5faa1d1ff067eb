/*
 * Queues callables as sources on GLib's default main context, to run on the thread that iterates
 * it. Each callable is moved to the heap and belongs to its source, which frees it through
 * `liberar` when removed.
 */
#include "bucle_glib.h"

#include <glib.h>

namespace trovak::browser22 {

namespace {

using Funcion = std::function<void()>;

void liberar(gpointer datos) { delete static_cast<Funcion*>(datos); }

}  // namespace

void BucleGLib::enHiloVentana(std::function<void()> f) {
  // Default priority puts this work level with the timers instead of behind them, where idle
  // sources normally wait.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer datos) -> gboolean {
        (*static_cast<Funcion*>(datos))();
        return G_SOURCE_REMOVE;
      },
      new Funcion(std::move(f)), liberar);
}

unsigned BucleGLib::cada(std::chrono::milliseconds periodo, std::function<void()> f) {
  return g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(periodo.count()),
      [](gpointer datos) -> gboolean {
        (*static_cast<Funcion*>(datos))();
        return G_SOURCE_CONTINUE;
      },
      new Funcion(std::move(f)), liberar);
}

void BucleGLib::cancelar(unsigned numero) {
  if (numero != 0) g_source_remove(numero);
}

}  // namespace trovak::browser22
