# Sources of the control primitives.
