melvo_bench(hal_bench vistral_hal PkgConfig::VISTRAL_HAL_SDL2)
