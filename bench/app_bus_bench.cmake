melvo_bench(app_bus_bench app_bus)
