melvo_bench(side_panel_bench vistral_widget_rag_sidebar vistral_widget_menubar vistral_widget_context_menu vistral_widget_toolbar
            vistral_widget_toast vistral_widget_button vistral_widget_slider vistral_widget_switch vistral_widget_segmented
            vistral_icons app_bus vistral_theme)
