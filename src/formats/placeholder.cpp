// Keeps the library target non-empty until the first unit lands.
namespace { [[maybe_unused]] int placeholder = 0; }
