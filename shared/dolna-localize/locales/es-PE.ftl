# dolna-localize — catálogo es-PE
# Convención: IDs en kebab-case, ASCII, en inglés (estables); traducción
# en este archivo. Comentarios (#) describen contexto cuando el ID no
# basta.

# === Genéricos ===
# Comunes a todas las aplicaciones; una aplicación solo crea IDs propios
# (con su prefijo) para lo que estos no cubren.

save = Guardar
load = Cargar
open = Abrir
close = Cerrar
cancel = Cancelar
confirm = Confirmar
yes = Sí
no = No
delete = Eliminar
edit = Editar
new = Nuevo
play = Reproducir
pause = Pausa
resume = Reanudar
stop = Detener
file = Archivo
view = Ver
help = Ayuda
settings = Configuración
exit = Salir
search = Buscar
language = Idioma
undo = Deshacer
redo = Rehacer
cut = Cortar
copy = Copiar
paste = Pegar
select-all = Seleccionar todo
# Abre un diálogo antes de actuar.
open-dots = Abrir…
save-as = Guardar como…
close-tab = Cerrar pestaña
find-in-file = Buscar en el archivo
find-in-project = Buscar en el proyecto
symbols = Símbolos
goto-definition = Ir a la definición
terminal = Terminal
command-palette = Paleta de comandos
minimap = Minimapa
# Pasa al siguiente tema de colores.
cycle-theme = Cambiar tema
editing = Edición
about = Acerca de
refresh = Actualizar
reconnect = Reconectar
info = Información
warning = Advertencia
error = Error
success = Listo
welcome-user = Bienvenido, { $name }
items-count = { $count } elementos

# === melvo ===
# Textos propios de melvo, en orden alfabético.

melvo-add-first-track = Agrega la primera con «+ pista nueva» abajo.
melvo-add-ia-tracks = Agrega pistas «Melodía (IA)» y «Acordes (IA)» tras el fragmento.
# Botón del editor de secciones: agrega una sección después de la actual.
melvo-after = + después
melvo-anchor-point = Anclar punto (al playhead/selección)
melvo-another-variant = Otra variante
# La escritura automática de la partitura falló; el toast sale una vez por racha de fallos.
melvo-autosave-failed = No se pudo auto-guardar: { $error }
melvo-autosave-failed-status = auto-guardado falló en { $path }: { $error } — los cambios siguen solo en esta ventana
melvo-bar = compás
# Nombre de la versión que se sella sola antes de restaurar otra, para no perder lo editado.
melvo-before-restore = antes de restaurar
melvo-chords-rhythms = Acordes y ritmos
melvo-clear-automation = Borrar automación
melvo-deciphering-ia = descifrando con IA…
# Dos líneas de una misma frase en el diálogo de escucha; la primera no lleva puntuación final.
melvo-deduce-chords = Deduce acordes + loop de ritmo de la pieza y agrega
melvo-deduce-chords-2 = pistas «Acordes» (pads) y «Batería» con el loop.
melvo-delete-selection = Borrar selección
melvo-delete-track = Borrar pista activa
melvo-describe-sound = ✨ describir sonido…
melvo-drag-dots = (arrastra los dots en el grid para editar)
melvo-drums = batería
# Nombres que un lector de pantalla da a los botones de la barra que solo muestran un ícono
# (los otros son los de su ítem de menú).
melvo-duplicate = Duplicar
melvo-empty-slot = + vacío
# Patrones de rasgueo que vienen con la aplicación (frente a «mío»).
melvo-factory = de fábrica
melvo-follow-thread = Seguir el hilo
melvo-from-song = el de la canción
melvo-generating-ia = generando con IA…
melvo-generating-instrument = generando instrumento con IA…
# Botón de la barra y nombre del proyecto que recibe la pieza generada.
melvo-genesis = génesis
melvo-genesis-ph = describe la pieza: «balada triste en la menor», «techno oscuro para bailar»…
melvo-genesis-title = Génesis — componer con IA
melvo-ia-instrument = Instrumento IA — describe el sonido
melvo-ia-instrument-ph = describe el timbre: «pad cálido y oscuro», «bajo sub grave», «lead brillante»…
melvo-inversion = inversión
# Motivo del lector de JSON con el lugar donde dejó de leer.
melvo-json-at = { $reason } (línea { $line }, columna { $column })
melvo-json-byte-order-mark = el archivo empieza con una marca de orden de bytes (BOM)
melvo-json-control-character = carácter de control dentro de un texto
melvo-json-duplicate-field = la clave «{ $key }» aparece dos veces
melvo-json-eof-list = el archivo se corta dentro de una lista
melvo-json-eof-object = el archivo se corta dentro de un objeto
melvo-json-eof-string = el archivo se corta dentro de un texto
melvo-json-eof-value = el archivo se corta antes de un valor
# Los melvo-json-expected-<tipo> (boolean, integer, list, name, number, object, text) nombran lo
# esperado dentro de melvo-json-wrong-type.
melvo-json-expected-boolean = true o false
melvo-json-expected-colon = se esperaban dos puntos tras la clave
melvo-json-expected-comma-list = se esperaba una coma o el cierre de la lista
melvo-json-expected-comma-object = se esperaba una coma o el cierre del objeto
melvo-json-expected-integer = un número entero
melvo-json-expected-list = una lista
melvo-json-expected-name = un nombre
melvo-json-expected-number = un número
melvo-json-expected-object = un objeto
melvo-json-expected-text = un texto
melvo-json-expected-value = se esperaba un valor
melvo-json-fields-expected = «{ $name }» necesita sus campos
melvo-json-float-out-of-range = el número { $value } es demasiado grande
melvo-json-in-field = { $reason } en «{ $field }»
melvo-json-integer-out-of-range = el número { $value } no está entre { $min } y { $max }
melvo-json-invalid-escape = secuencia de escape inválida en un texto
melvo-json-invalid-number = número mal escrito
melvo-json-invalid-utf8 = texto con bytes que no son UTF-8
melvo-json-key-not-string = una clave debe ir entre comillas
melvo-json-missing-field = falta la clave «{ $key }»
melvo-json-one-key-object = se esperaba un objeto de una sola clave
melvo-json-too-deep = demasiados niveles anidados
melvo-json-too-few-values = una lista de { $count } valores; se esperaban { $expected }
melvo-json-too-many-values = una lista de { $count } valores tiene valores de más
melvo-json-trailing-characters = sobra texto después del final
melvo-json-trailing-comma = sobra una coma antes del cierre
melvo-json-unknown-name = nombre desconocido «{ $name }»; se esperaba uno de: { $names }
melvo-json-wrong-type = valor de otro tipo: se esperaba { $expected }
melvo-karaoke-autotune = Autoafinación
melvo-karaoke-cannot-open = no se pudo abrir { $path }
melvo-karaoke-cannot-write = no se pudo escribir { $path }
melvo-karaoke-centered = afinado al centro
# Desvío de la afinación, en cents.
melvo-karaoke-flat-by = bajo por { $cents } cents
melvo-karaoke-keys = teclas: espacio graba · Esc sale
melvo-karaoke-latency-unmeasured = latencia sin medir
melvo-karaoke-listening = escuchando…
melvo-karaoke-mono = mono
melvo-karaoke-no-audio-device = sin dispositivo de audio
melvo-karaoke-no-audio-device-long = No se encontró ningún dispositivo de audio — conecta uno y vuelve a intentarlo.
melvo-karaoke-no-mic = sin micrófono
melvo-karaoke-no-take = todavía no hay toma
melvo-karaoke-nothing-sung = no se cantó nada
# Calificación de la afinación de una toma, de peor a mejor: again, silent, weak, ok, great, perfect.
melvo-karaoke-pitch-again = Inténtalo otra vez
melvo-karaoke-pitch-great = ¡Muy bien afinado!
melvo-karaoke-pitch-ok = Afinación aceptable
melvo-karaoke-pitch-perfect = ¡Afinación perfecta!
melvo-karaoke-pitch-silent = Silencio — no se oyó la voz
melvo-karaoke-pitch-weak = Afinación débil
melvo-karaoke-ready = listo para cantar
melvo-karaoke-sharp-by = alto por { $cents } cents
melvo-karaoke-track-guide = guía
melvo-karaoke-track-instrumental = instrumental
melvo-karaoke-with-voice = con voz
melvo-karaoke-without-voice = sin voz
melvo-listening-ia = escuchando con IA…
# Génesis con IA: ningún proveedor respondió (ninguno configurado, sin clave o sin red).
melvo-llm-unreached-genesis = no se alcanzó ningún modelo de lenguaje: se usó el generador por reglas
melvo-llm-unreached-instrument = no se alcanzó ningún modelo de lenguaje: el instrumento salió de las reglas
melvo-llm-unreached-listening = no se alcanzó ningún modelo de lenguaje: se usó el análisis sin modelo
# El modelo respondió, pero nada de su respuesta sirvió.
melvo-llm-unusable-genesis = el modelo de lenguaje no dio una respuesta utilizable: se usó el generador por reglas
melvo-llm-unusable-instrument = el modelo de lenguaje no dio una respuesta utilizable: el instrumento salió de las reglas
melvo-llm-unusable-listening = el modelo de lenguaje no dio una respuesta utilizable: se usó el análisis sin modelo
melvo-loop = Loop
# Un loop que empieza donde la canción (su última nota o clip) terminó; { $song } es ese beat.
melvo-loop-after-song = loop [{ $start }, { $end }) rechazado: empieza donde la canción ya terminó (beat { $song })
melvo-loop-too-long = loop [{ $start }, { $end }) rechazado: termina después de los { $minutes } min que se pueden tocar
melvo-make-mine = hacerlo mío
# Nombre de la pista de melodía de la partitura de demostración.
melvo-melody = melodía
# Nombre de la pista de melodía que agrega una continuación.
melvo-melody-ia = Melodía (IA)
melvo-metronome = Metrónomo
# Patrones de rasgueo del usuario (frente a «de fábrica»).
melvo-mine = mío
melvo-mood = Ánimo
melvo-mute-track = Silenciar pista activa
melvo-new-track = + pista nueva
melvo-new-track-item = Pista nueva
melvo-no-active-track = sin pista activa
melvo-no-changes = sin cambios desde la última versión
melvo-no-chords = sin acordes
melvo-no-chords-yet = no hay acordes que tocar todavía
# Errores del lector de clips WAV.
melvo-no-data-chunk = sin chunk data
melvo-no-matching-versions = sin versiones que coincidan
melvo-no-selection-whole-track = sin selección — ops a toda la pista (arrastra sobre la onda)
melvo-no-sf2 = sin SF2 cargado — síntesis por osciladores
melvo-no-sf2-program = sin SF2 — programa no aplica
melvo-no-tracks = Proyecto sin pistas
melvo-no-versions = sin versiones — «guardar versión» sella la primera
melvo-no-voice-captured = voz: no se capturó audio
melvo-not-wav = no es un WAV
melvo-nothing-to-continue = Nada que continuar en la pista activa
melvo-open-new-project = Abrir proyecto nuevo
melvo-open-wav = abrir wav
melvo-organ = Órgano
melvo-paste-playhead = Pegar al playhead
melvo-play-countin = Tocar con count-in
melvo-playback = Reproducción
melvo-preparing-song = preparando la canción…
melvo-preparing-song-progress = preparando la canción… { $percent } %
melvo-recording = ● grabando — toca con el teclado (z s x d c v…)
melvo-redo-empty = redo vacío
# Nota raíz (tónica) de un acorde o de la tonalidad.
melvo-root = Raíz
melvo-save-version = ＋ guardar versión
# La partitura vuelve a escribirse tras una racha de fallos.
melvo-saved-again = guardado otra vez → { $path }
# Otro programa cambió el archivo desde que esta ventana lo leyó o escribió: no se sobrescribe.
melvo-saved-beside = Otro programa cambió { $file } · guardado como { $new }
melvo-saved-beside-status = { $path } cambió en disco: no se sobrescribe · guardado aparte → { $new }
# El archivo de MELVO_SCORE_JSON no se pudo usar al arrancar; { $reason } es el error del lector.
melvo-score-not-opened = no se pudo abrir { $path }: { $reason } — se muestra la demo
# Nombre de una sección cuyo campo de nombre quedó vacío.
melvo-section = sección
melvo-section-added = sección añadida
melvo-section-moved = límite de sección movido
melvo-selection = selección
# MELVO_SF2 elige el SoundFont del motor de audio.
melvo-sf2-hint = (MELVO_SF2=<soundfont> para timbres GM)
melvo-snap-edit = Snap de edición
melvo-snap-key = Snap a la tonalidad
melvo-solo-track = Solo de la pista activa
melvo-tape-empty = la cinta está vacía — tocá un acorde de arriba
melvo-to-original = al original
melvo-to-piano-roll = al piano roll
melvo-track-hint = ver · mute · nombre = abrir
melvo-track-no-melody = la pista activa no tiene melodía ni tarareo
melvo-track-no-voice = la pista activa no tiene voz
melvo-undo-empty = undo vacío
melvo-version-restored = versión restaurada
melvo-voice-tuned-hard = voz afinada · duro (snap instantáneo)
melvo-warm-pad = Pad cálido
melvo-wav-empty-path = importar WAV: ruta vacía
melvo-wav-unsupported = formato WAV no soportado (esperaba f32 o PCM16)
melvo-with-sevenths = con séptimas
