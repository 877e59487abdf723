#include "Compressor.h"

#include <exception>

#include "Deflater.h"

namespace pkzip {

Compressor::Compressor(int level, unsigned threads) : level_(level) {
  if (level_ == 0) return;
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

Compressor::~Compressor() {
  {
    std::lock_guard lk(m_);
    stop_ = true;
    queue_.clear();
  }
  work_.notify_all();
  for (auto& t : threads_) t.join();
}

void Compressor::submit(const std::shared_ptr<Piece>& p) {
  if (level_ == 0) {
    p->stored = true;
    p->done = true;
    return;
  }
  {
    std::lock_guard lk(m_);
    queue_.push_back(p);
  }
  work_.notify_one();
}

bool Compressor::isDone(const Piece& p) {
  std::lock_guard lk(m_);
  return p.done;
}

void Compressor::wait(const Piece& p) {
  std::unique_lock lk(m_);
  done_.wait(lk, [&] { return p.done; });
}

void Compressor::work() {
  std::unique_ptr<Deflater> d;
  for (;;) {
    std::shared_ptr<Piece> p;
    {
      std::unique_lock lk(m_);
      work_.wait(lk, [&] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      p = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      if (!d) d = std::make_unique<Deflater>(level_);
      if (p->single && p->in.empty()) {
        p->stored = true;
      } else {
        p->out.reserve(p->in.size() / 2 + 64);
        d->compress(p->in.data(), p->in.size(), p->final, p->out);
        if (p->single && p->out.size() >= p->in.size()) {
          p->stored = true;
          std::vector<uint8_t>().swap(p->out);
        } else {
          std::vector<uint8_t>().swap(p->in);
        }
      }
    } catch (const std::exception& e) {
      p->error = e.what();
    }
    {
      std::lock_guard lk(m_);
      p->done = true;
    }
    done_.notify_all();
  }
}

}  // namespace pkzip
