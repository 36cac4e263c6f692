// Scene simulator.
