// The installing card's pictures and the app task's details.
#include "foundation/logger.h"
#include "src/config/global_config.h"
#include "src/wrapper/install_window.h"
#include "src/wrapper/window/app_detail_fetch.h"
#include "src/wrapper/window_services.h"

void InstallWindow::DownloadCarouselImages() {
  std::weak_ptr<CarouselSlot> slot = carousel_slot_;
  // The window may not exist yet when the pictures arrive: they wait in the
  // slot, and the posted task (or the installing card, whichever comes
  // first) takes them.
  auto queue = GetTaskQueue();
  PictureDownloaders downloaders = GetWindowServices().picture_downloaders();
  StartCarouselDownload(GConfig->carousel_images, std::move(downloaders),
                        [this, slot, queue](std::vector<CarouselImage> items) {
                          auto target = slot.lock();
                          if (!target) return;
                          {
                            std::lock_guard lock(target->mutex);
                            target->items = std::move(items);
                          }
                          target.reset();
                          // Runs on the window thread while the window exists,
                          // which owns the slot: a live slot is a live window.
                          queue->Post([this, slot] {
                            if (slot.lock()) TakeCarouselItems();
                          });
                        });
}

void InstallWindow::TakeCarouselItems() {
  std::lock_guard lock(carousel_slot_->mutex);
  if (!carousel_slot_->items) return;
  carousel_.SetItems(std::move(*carousel_slot_->items));
  GConfig->carousel_images = carousel_.items();
  carousel_slot_->items.reset();
}

void InstallWindow::ShowDefaultCarousel() {
  TakeCarouselItems();
  display_card_->SetBkImage(carousel_.DefaultPicture());
}

void InstallWindow::ShowCarousel(size_t index) {
  TakeCarouselItems();
  const Carousel::Change change = carousel_.Show(index);
  carousel_btns_[change.previous_button]->SetBkImage(kCarouselButtonOther);
  carousel_btns_[change.button]->SetBkImage(kCarouselButtonShown);
  display_card_->SetBkImage(change.picture);
  carousel_index_ = change.button;
}

void InstallWindow::FetchAppDetail() {
  const auto fetched = ::FetchAppDetail(GConfig->install_config, WindowAppDetailSource(), BoundedIconDownloader());
  if (!fetched) return;
  display_name_ = fetched->display_name;
  app_icon_ = fetched->icon_picture;
}
