melvo_bench(text_bench vistral_text)
