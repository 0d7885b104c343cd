# Filled in with the asset embedding step.
