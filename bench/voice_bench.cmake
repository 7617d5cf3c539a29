melvo_bench(voice_bench melvo_synth melvo_app melvo_core base)
