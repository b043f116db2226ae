// The installing card's pictures and the app task's details.
#include "src/wrapper/install_window.h"

void InstallWindow::ShowCarousel(size_t index) { carousel_index_ = index % carousel_btns_.size(); }

void InstallWindow::ShowDefaultCarousel() { carousel_index_ = 0; }

void InstallWindow::FetchAppDetail() {}

void InstallWindow::DownloadCarouselImages() {}
