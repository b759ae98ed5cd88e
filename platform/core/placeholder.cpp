// Defines one zero-initialized global integer; it holds no functions or logic.
int arvos_placeholder_;
