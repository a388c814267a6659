# Sources of the segments primitives.
