// The system texts of the two listening assistants. Their bytes are what the model sees: keep
// them exactly as they are (accents included; the plan's third line starts with a blank).
#include "melvo_escucha_llm/escucha_llm.hpp"

namespace melvo_escucha_llm {

namespace {
constexpr char kAcordes[] =
    "Eres un analista musical. Te doy una progresión de acordes deducida automáticamente de una pieza (puede tener errores). Devuelve ÚNICAMENTE un objeto JSON (sin texto extra):\n"
    "{\"acordes\": [nombres de acorde, EXACTAMENTE la misma cantidad que te doy y en el mismo orden]}\n"
    "Usa nombres como C, Am, G7, Dmaj7, F#m, Bdim. Corregí sólo lo que estés seguro; si un acorde ya está bien, repetilo igual.";

constexpr char kPlan[] =
    "Eres un asistente de composición musical. Te doy la tonalidad, el tempo y un borrador de continuación (los acordes que seguirían). Devuelve ÚNICAMENTE un objeto JSON (sin texto extra, sin markdown):\n"
    "{\"grados\": [enteros 0-6 donde 0=I, 1=ii, 2=iii, 3=IV, 4=V, 5=vi, 6=vii de la escala, uno por cada compás a agregar],\n"
    " \"densidad\": número 0..1 (qué tan llena va la melodía nueva)}\n"
    "Elige una progresión idiomática y coherente con la tonalidad.";
}  // namespace

const std::string_view kAcordesSystemPrompt{kAcordes, sizeof kAcordes - 1};
const std::string_view kPlanSystemPrompt{kPlan, sizeof kPlan - 1};

}  // namespace melvo_escucha_llm
