melvo_bench(settings_bench orvo_config base)
