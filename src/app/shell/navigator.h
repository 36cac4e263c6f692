#pragma once

#include <QString>

namespace velk {

// Full-screen pages on a stack: a pushed page covers the one below, which stays alive.
class Navigator {
 public:
  virtual ~Navigator() = default;
  virtual void pushNamed(const QString& route) = 0;
  // Removes the top page; the bottom page always stays.
  virtual void pop() = 0;
  virtual bool canPop() const = 0;
  // Pages on the stack; a page being built for a push sees the pages it will cover.
  virtual int depth() const = 0;
};

}  // namespace velk
