/*
 * Turns an AgenteSettings record into JSON and back, by one table that pairs each listed member
 * with its key and is handed to the shared encoder and decoder.
 */
#include "orvo_config/agente.hpp"

#include "fields.hpp"

namespace orvo_config {

using detail::field;
using detail::Write;

// Unset switches and the empty lists other than "autoridades" are not written.
constexpr auto kAgente = detail::table<AgenteSettings>(
    "struct AgenteSettings", field<&AgenteSettings::perfil>("perfil"), field<&AgenteSettings::observe>("observe"),
    field<&AgenteSettings::compositor>("compositor"), field<&AgenteSettings::control_plane>("control_plane"),
    field<&AgenteSettings::deploy>("deploy"), field<&AgenteSettings::unit_restart>("unit_restart"),
    field<&AgenteSettings::identity_bus>("identity_bus"), field<&AgenteSettings::network>("network"),
    field<&AgenteSettings::root>("root"), field<&AgenteSettings::vencimiento>("vencimiento"),
    field<&AgenteSettings::sesion>("sesion"), field<&AgenteSettings::concedido_en>("concedido_en"),
    field<&AgenteSettings::revocado>("revocado"), field<&AgenteSettings::exigir_firma>("exigir_firma"),
    field<&AgenteSettings::autoridades>("autoridades"), field<&AgenteSettings::concesion_path>("concesion_path"),
    field<&AgenteSettings::escritorios, Write::UnlessEmpty>("escritorios"),
    field<&AgenteSettings::unidades, Write::UnlessEmpty>("unidades"),
    field<&AgenteSettings::deploy_origenes, Write::UnlessEmpty>("deploy_origenes"),
    field<&AgenteSettings::deploy_destinos, Write::UnlessEmpty>("deploy_destinos"),
    field<&AgenteSettings::equipos, Write::UnlessEmpty>("equipos"));
// Counts the table's keyed entries, so an entry added or dropped must be matched here. A struct
// member left out of the table passes unnoticed and is neither read nor written.
static_assert(kAgente.named == 21);
// Decoding starts from a default-constructed record, so an absent key keeps the member's default.
ORVO_CONFIG_RECORD_JSON(AgenteSettings, kAgente)

}  // namespace orvo_config
