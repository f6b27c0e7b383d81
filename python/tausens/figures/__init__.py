"""The figures of tausens-plot and tausens-sweep: their options, style and saving (style), their
words (text) and one run's figures (run)."""
